/*
 * Splits a Python text argument into sentences and returns their bounds as character offsets. The
 * entry runs the body inside entry_trap; the body binds the arguments, returns early with the
 * error if that fails, and rewrites the spans in place before span_list builds the Python objects.
 */
#include "python/arguments.h"
#include "python/functions.h"

#include "chunker/byte_to_char.h"
#include "strategies/sentence.h"

namespace pellomantix::python {
namespace {

constexpr ArgumentSpec<1> kSentenceBoundariesArguments = {"sentence_boundaries", {"text"}, 1};

// The spans, already in character offsets, as a list of (start, end) tuples.
Owned span_list(const SpanList& spans) {
  Owned list = expect_object(PyList_New(static_cast<Py_ssize_t>(spans.size())));
  for (std::size_t i = 0; i < spans.size(); ++i) {
    Owned start = expect_object(PyLong_FromUnsignedLongLong(spans[i].start));
    Owned end = expect_object(PyLong_FromUnsignedLongLong(spans[i].end));
    Owned pair = expect_object(PyTuple_New(2));
    // The SetItem calls steal the reference even when they fail, so release() must give it up or
    // it would be dropped twice.
    PyTuple_SetItem(pair.get(), 0, start.release());
    PyTuple_SetItem(pair.get(), 1, end.release());
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  return list;
}

// Holds the interpreter lock for the whole call: an internal checking aid, not a hot path.
PyResult<Owned> sentence_boundaries_body(PyObject* args, PyObject* kwargs) {
  PyResult<BoundArguments<1>> bound = bind_arguments(kSentenceBoundariesArguments, args, kwargs);
  if (!bound.ok()) return std::move(bound).error();
  PyResult<Utf8Text> text = text_argument(bound.value()[0], "text");
  if (!text.ok()) return std::move(text).error();

  SpanList spans;
  {
    const ByteToChar offsets = ByteToChar::from_text(text.value().view());
    spans = sentence_spans(text.value().view());
    // The spans count UTF-8 bytes but Python indexes characters: in "é. A" the A is at byte 4 and
    // character 3.
    for (Span& span : spans) {
      span.start = offsets.char_offset(span.start);
      span.end = offsets.char_offset(span.end);
    }
  }
  return span_list(spans);
}

}  // namespace

PyObject* sentence_boundaries_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  return entry_trap([&] { return sentence_boundaries_body(args, kwargs); });
}

}  // namespace pellomantix::python
