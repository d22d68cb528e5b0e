/*
 * Turns the argument tuple and keyword dictionary of a Python call into C++ values, in two stages.
 * bind_into first sorts the arguments into one slot per parameter and rejects calls of the wrong
 * shape; the extract functions then convert single objects, and the slot wrappers above them
 * supply defaults and name the parameter in a failure. Errors are returned, not left pending in
 * the interpreter: each failed call is fetched into the result before the next step. Slots hold
 * borrowed references, so the tuple and dictionary must outlive every conversion.
 */
#include "python/arguments.h"

#include "chunker/chunker.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace pellomantix::python {
namespace {

// Joins names the way the interpreter lists them: 'a' alone, 'a' and 'b' for two, and 'a', 'b',
// and 'c' for three, where the last name gets both the comma and the "and".
std::string quoted_names(const std::vector<const char*>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += names.size() == 2 ? " and " : ", ";
    if (i > 0 && i + 1 == names.size() && names.size() > 2) list += "and ";
    list += "'" + std::string(names[i]) + "'";
  }
  return list;
}

const char* was_or_were(std::size_t count) { return count == 1 ? "was" : "were"; }

PyException binding_error(const std::string& message) {
  return PyException::with_message(PyExc_TypeError, message);
}

// With 4 parameters, 2 of them required, and 5 values given, the text reads "takes from 2 to 4
// positional arguments but 5 were given"; without optional parameters the range shrinks to one
// number.
PyException too_many_positional(const std::string& callee, std::size_t parameters,
                                std::size_t required, std::size_t given) {
  const std::string accepted = required == parameters ? std::to_string(parameters)
                                                      : "from " + std::to_string(required) +
                                                            " to " + std::to_string(parameters);
  return binding_error(callee + " takes " + accepted + " positional arguments but " +
                       std::to_string(given) + " " + was_or_were(given) + " given");
}

PyException unexpected_keyword(const std::string& callee, PyObject* keyword) {
  return PyException::with_message(
      PyExc_TypeError, expect_object(PyUnicode_FromFormat(
                           "%s got an unexpected keyword argument '%S'", callee.c_str(), keyword)));
}

std::optional<std::size_t> parameter_named(std::span<const char* const> parameters,
                                           PyObject* keyword) {
  // The comparison below accepts only str objects, so this test must come first; a key of another
  // type then counts as an unexpected keyword.
  if (!PyUnicode_Check(keyword)) return std::nullopt;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (PyUnicode_CompareWithASCIIString(keyword, parameters[i]) == 0) return i;
  }
  return std::nullopt;
}

// A sequence's own length is only a hint; past this many paths the list grows
// as the items come, so that a lying `__len__` costs no memory.
constexpr Py_ssize_t kLargestPathReservation = Py_ssize_t{1} << 16;

// Filled only after both the import and the attribute lookup succeeded, so a failed lookup is
// tried again at the next request.
OnceObject sequence_class_cell;

// collections.abc.Sequence (borrowed), looked up at the first request.
PyResult<PyObject*> sequence_class() {
  if (PyObject* found = sequence_class_cell.get()) return found;
  PyResult<Owned> module = result_of(PyImport_ImportModule("collections.abc"));
  if (!module.ok()) return std::move(module).error();
  PyResult<Owned> found = result_of(PyObject_GetAttrString(module.value().get(), "Sequence"));
  if (!found.ok()) return std::move(found).error();
  return sequence_class_cell.store(std::move(found).value());
}

// When the class itself cannot be looked up, that exception is returned in place of the wrong-type
// one.
PyException not_a_sequence(PyObject* object) {
  PyResult<PyObject*> expected = sequence_class();
  if (!expected.ok()) return std::get<PyException>(std::move(expected).error());
  return wrong_type_error(object, expected.value());
}

void reserve_for(std::vector<std::string>& paths, PyObject* sequence) {
  const Py_ssize_t length = PyObject_Size(sequence);
  if (length < 0) {
    // The failure is dropped, but taken like any other, so that a FaultException
    // raised by __len__ still goes on as a fault.
    PyException::fetch();
    return;
  }
  // A reported length of 3 reserves 3 entries, one of a million only 65536.
  paths.reserve(static_cast<std::size_t>(std::min(length, kLargestPathReservation)));
}

// Adds the note only when the error holds a Python exception; a success or the other kind of error
// passes through unchanged.
template <class T>
PyResult<T> noted(PyResult<T> result, std::string_view parameter) {
  if (!result.ok()) {
    if (PyException* exception = std::get_if<PyException>(&result.error())) {
      return note_argument(std::move(*exception), parameter);
    }
  }
  return result;
}

}  // namespace

namespace detail {

// Every slot must be null on entry, since null is what marks a parameter as not yet given, and
// there must be a slot for each parameter. Surplus positional values are reported before any
// keyword is looked at, and missing ones last.
Status bind_into(const char* name, std::span<const char* const> parameters, std::size_t required,
                 PyObject* positional, PyObject* keywords, std::span<PyObject*> slots) {
  const std::string callee = std::string(name) + "()";
  const auto given = static_cast<std::size_t>(PyTuple_Size(positional));
  // Bounded by both counts, so surplus values are never written past the slots.
  for (std::size_t i = 0; i < given && i < parameters.size(); ++i) {
    slots[i] = PyTuple_GetItem(positional, static_cast<Py_ssize_t>(i));
  }
  if (given > parameters.size()) {
    return too_many_positional(callee, parameters.size(), required, given);
  }
  Py_ssize_t position = 0;
  PyObject* keyword = nullptr;
  PyObject* value = nullptr;
  while (keywords != nullptr && PyDict_Next(keywords, &position, &keyword, &value)) {
    const std::optional<std::size_t> index = parameter_named(parameters, keyword);
    if (!index) return unexpected_keyword(callee, keyword);
    // The slot was already taken, as in chunk("a", 5, text="b"), where the first positional value
    // filled `text`.
    if (slots[*index] != nullptr) {
      return binding_error(callee + " got multiple values for argument '" + parameters[*index] +
                           "'");
    }
    slots[*index] = value;
  }
  // Once `given` reaches `required`, positions alone have filled every required slot. Otherwise
  // keywords may have filled some: chunk(max_tokens=5) leaves only 'text' to report.
  if (given < required) {
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < required; ++i) {
      if (slots[i] == nullptr) missing.push_back(parameters[i]);
    }
    if (!missing.empty()) {
      return binding_error(
          callee + " missing " + std::to_string(missing.size()) + " required positional " +
          (missing.size() == 1 ? "argument" : "arguments") + ": " + quoted_names(missing));
    }
  }
  return success();
}

}  // namespace detail

PyResult<Utf8Text> extract_text(PyObject* object) {
  if (!PyUnicode_Check(object)) {
    return wrong_type_error(object, reinterpret_cast<PyObject*>(&PyUnicode_Type));
  }
  return utf8_of(object);
}

PyResult<std::uint64_t> extract_unsigned(PyObject* object) {
  // Declared outside the branch because it owns the converted integer, which `object` points to
  // until the value is read below.
  Owned index;
  if (!PyLong_Check(object)) {
    PyResult<Owned> converted = result_of(PyNumber_Index(object));
    if (!converted.ok()) return std::move(converted).error();
    index = std::move(converted).value();
    object = index.get();
  }
  const unsigned long long value = PyLong_AsUnsignedLongLong(object);
  // All bits set is also a valid result; only a pending exception means failure.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
    return PyException::fetch();
  }
  return static_cast<std::uint64_t>(value);
}

PyResult<std::string> extract_path(PyObject* object) {
  PyResult<Owned> path = result_of(PyOS_FSPath(object));
  if (!path.ok()) return std::move(path).error();
  if (!PyUnicode_Check(path.value().get())) {
    return wrong_type_error(path.value().get(), reinterpret_cast<PyObject*>(&PyUnicode_Type));
  }
  PyResult<Owned> encoded = result_of(PyUnicode_EncodeFSDefault(path.value().get()));
  if (!encoded.ok()) return std::move(encoded).error();
  char* data = nullptr;
  Py_ssize_t size = 0;
  // `data` points into the bytes object, so the string is copied out before `encoded` is released.
  // Passing `size` also lets null bytes through instead of failing on them.
  if (PyBytes_AsStringAndSize(encoded.value().get(), &data, &size) != 0) {
    return PyException::fetch();
  }
  return std::string(data, static_cast<std::size_t>(size));
}

PyResult<std::vector<std::string>> extract_path_list(PyObject* object) {
  // A str is a sequence too, of one-character paths: never what was meant.
  if (PyUnicode_Check(object)) {
    return PyException::with_message(PyExc_TypeError,
                                     "a 'str' cannot be extracted to a list of paths");
  }
  // Sets and generators are refused here although they could be iterated. A bytes object passes,
  // but its items are integers, which extract_path rejects.
  if (!PySequence_Check(object)) return not_a_sequence(object);
  std::vector<std::string> paths;
  reserve_for(paths, object);
  PyResult<Owned> iterator = result_of(PyObject_GetIter(object));
  if (!iterator.ok()) return std::move(iterator).error();
  // Each item is a new reference, released at the end of its round. The first bad path ends the
  // loop and discards the paths gathered so far.
  while (Owned item = Owned::steal(PyIter_Next(iterator.value().get()))) {
    PyResult<std::string> path = extract_path(item.get());
    if (!path.ok()) return std::move(path).error();
    paths.push_back(std::move(path).value());
  }
  // PyIter_Next returns null both at the end and on failure; only a pending exception tells them
  // apart.
  if (PyErr_Occurred() != nullptr) return PyException::fetch();
  return paths;
}

// The slot must not be null, which bind_into ensures for required parameters.
PyResult<Utf8Text> text_argument(PyObject* slot, std::string_view parameter) {
  return noted(extract_text(slot), parameter);
}

// Only an omitted argument takes the fallback. An explicit None is an object like any other and
// fails the conversion.
PyResult<Utf8Text> text_argument_or(PyObject* slot, std::string_view fallback,
                                    std::string_view parameter) {
  if (slot == nullptr) return Utf8Text::constant(fallback);
  return text_argument(slot, parameter);
}

PyResult<std::uint64_t> unsigned_argument(PyObject* slot, std::string_view parameter) {
  return noted(extract_unsigned(slot), parameter);
}

PyResult<std::uint64_t> unsigned_argument_or(PyObject* slot, std::uint64_t fallback,
                                             std::string_view parameter) {
  if (slot == nullptr) return fallback;
  return unsigned_argument(slot, parameter);
}

PyResult<std::vector<std::string>> path_list_argument(PyObject* slot, std::string_view parameter) {
  return noted(extract_path_list(slot), parameter);
}

// Stops at the first failure, so with several bad arguments the earliest in this order is the one
// reported. Only types and the unsigned range are checked here, not the strategy's name or how the
// overlap relates to the budget.
PyResult<ChunkSettings> chunk_settings_arguments(PyObject* max_tokens, PyObject* overlap,
                                                 PyObject* strategy) {
  PyResult<std::uint64_t> max = unsigned_argument(max_tokens, "max_tokens");
  if (!max.ok()) return std::move(max).error();
  PyResult<std::uint64_t> reach = unsigned_argument_or(overlap, 0, "overlap");
  if (!reach.ok()) return std::move(reach).error();
  PyResult<Utf8Text> name = text_argument_or(strategy, kFixedStrategy, "strategy");
  if (!name.ok()) return std::move(name).error();
  return ChunkSettings{max.value(), reach.value(), std::move(name).value()};
}

}  // namespace pellomantix::python
