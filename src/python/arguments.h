// Binding the arguments of a module function to its parameters, and converting
// them to the values the engine works with. Requires the interpreter lock.
//
// Binding fails with a TypeError worded like the interpreter's (and carries no
// note). A failed conversion gives the exception that the conversion raised, with
// the note "while processing '{parameter}'" where the interpreter has notes.
#pragma once

#include "python/errors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellomantix::python {

// The parameters of one module function: every one may be given by position or by
// keyword; the first `required` are required, the rest optional.
template <std::size_t N>
struct ArgumentSpec {
  const char* name;
  std::array<const char*, N> parameters;
  std::size_t required;
};

// One borrowed reference per parameter, null for an omitted one.
template <std::size_t N>
using BoundArguments = std::array<PyObject*, N>;

namespace detail {
Status bind_into(const char* name, std::span<const char* const> parameters, std::size_t required,
                 PyObject* positional, PyObject* keywords, std::span<PyObject*> slots);
}  // namespace detail

// Binds a call's positional tuple and keyword dictionary (null when none) to the
// parameters of `spec`; converts nothing.
template <std::size_t N>
PyResult<BoundArguments<N>> bind_arguments(const ArgumentSpec<N>& spec, PyObject* positional,
                                           PyObject* keywords) {
  BoundArguments<N> slots{};
  Status bound =
      detail::bind_into(spec.name, spec.parameters, spec.required, positional, keywords, slots);
  if (!bound.ok()) return std::move(bound).error();
  return slots;
}

// A `str` (or subclass) as an owned UTF-8 copy (strict: a lone surrogate raises
// UnicodeEncodeError); anything else is the wrong-type TypeError naming `str`.
PyResult<Utf8Text> extract_text(PyObject* object);

// An `int` (or subclass), or an object with `__index__`, within [0, 2**64 - 1];
// otherwise the interpreter's TypeError or OverflowError.
PyResult<std::uint64_t> extract_unsigned(PyObject* object);

// `os.fspath(object)`, which must give a `str` (a `bytes` result is the
// wrong-type TypeError naming `str`), encoded with the file-system encoding
// (UnicodeEncodeError when it cannot be).
PyResult<std::string> extract_path(PyObject* object);

// The paths of a sequence that is not a `str`, each by extract_path, in
// iteration order. A `str` is refused with a TypeError; an object that fails
// PySequence_Check with the wrong-type TypeError naming collections.abc's
// Sequence. The sequence's length only sizes the list: a failing or absurd
// one is ignored. Iteration errors come back as raised.
PyResult<std::vector<std::string>> extract_path_list(PyObject* object);

// The conversions of one parameter's slot, failures noted with its name; an empty
// slot of an optional parameter gives `fallback`.
PyResult<Utf8Text> text_argument(PyObject* slot, std::string_view parameter);
PyResult<Utf8Text> text_argument_or(PyObject* slot, std::string_view fallback,
                                    std::string_view parameter);
PyResult<std::uint64_t> unsigned_argument(PyObject* slot, std::string_view parameter);
PyResult<std::uint64_t> unsigned_argument_or(PyObject* slot, std::uint64_t fallback,
                                             std::string_view parameter);
PyResult<std::vector<std::string>> path_list_argument(PyObject* slot, std::string_view parameter);

// The settings that `chunk` and `chunk_files` share, converted in this order from
// the slots of `max_tokens`, `overlap` (default 0) and `strategy` (default "fixed").
struct ChunkSettings {
  std::uint64_t max_tokens;
  std::uint64_t overlap;
  Utf8Text strategy;
};
PyResult<ChunkSettings> chunk_settings_arguments(PyObject* max_tokens, PyObject* overlap,
                                                 PyObject* strategy);

}  // namespace pellomantix::python
