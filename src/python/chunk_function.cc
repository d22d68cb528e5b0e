/*
 * Implements the Python function `chunk`: it binds and converts the arguments, chunks the text
 * with the interpreter lock released, then builds the list of chunk objects.
 */
#include "python/arguments.h"
#include "python/chunk_type.h"
#include "python/functions.h"
#include "python/interpreter_lock.h"

#include "chunker/chunker.h"

namespace pellomantix::python {
namespace {

// The order fixes the slot numbers that chunk_body reads, so both must change together.
constexpr ArgumentSpec<4> kChunkArguments = {
    "chunk", {"text", "max_tokens", "overlap", "strategy"}, 2};

PyResult<Owned> chunk_body(PyObject* args, PyObject* kwargs) {
  PyResult<BoundArguments<4>> bound = bind_arguments(kChunkArguments, args, kwargs);
  if (!bound.ok()) return std::move(bound).error();
  const BoundArguments<4>& slot = bound.value();
  PyResult<Utf8Text> text = text_argument(slot[0], "text");
  if (!text.ok()) return std::move(text).error();
  PyResult<ChunkSettings> settings = chunk_settings_arguments(slot[1], slot[2], slot[3]);
  if (!settings.ok()) return std::move(settings).error();
  const ChunkSettings& set = settings.value();

  // Nothing in here may touch a Python object; the views read `text` and `settings`, locals that
  // outlive the call.
  Result<ChunkRecords> records = without_interpreter_lock([&] {
    return chunk_text(text.value().view(), set.max_tokens, set.overlap, set.strategy.view());
  });
  if (!records.ok()) return std::move(records).error();
  ChunkValues values;
  values.reserve(records.value().size());
  // Text passed in directly has no source file, hence the nullopt.
  Status made =
      append_chunk_values(std::move(records).value(), std::nullopt, set.strategy.view(), values);
  if (!made.ok()) return std::move(made).error();
  return chunks_into_list(std::move(values));
}

}  // namespace

PyObject* chunk_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  return entry_trap([&] { return chunk_body(args, kwargs); });
}

}  // namespace pellomantix::python
