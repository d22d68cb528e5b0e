#include "python/arguments.h"

#include <optional>
#include <vector>

namespace pellomantix::python {
namespace {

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
  if (!PyUnicode_Check(keyword)) return std::nullopt;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (PyUnicode_CompareWithASCIIString(keyword, parameters[i]) == 0) return i;
  }
  return std::nullopt;
}

template <class T>
PyResult<T> noted(PyResult<T> result, std::string_view parameter) {
  if (!result.ok()) {
    if (PyException* exception = std::get_if<PyException>(&result.failure())) {
      return note_argument(std::move(*exception), parameter);
    }
  }
  return result;
}

}  // namespace

namespace detail {

Status bind_into(const char* name, std::span<const char* const> parameters, std::size_t required,
                 PyObject* positional, PyObject* keywords, std::span<PyObject*> slots) {
  const std::string callee = std::string(name) + "()";
  const auto given = static_cast<std::size_t>(PyTuple_Size(positional));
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
    if (slots[*index] != nullptr) {
      return binding_error(callee + " got multiple values for argument '" + parameters[*index] +
                           "'");
    }
    slots[*index] = value;
  }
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
  Owned index;
  if (!PyLong_Check(object)) {
    PyResult<Owned> converted = result_of(PyNumber_Index(object));
    if (!converted.ok()) return std::move(converted).failure();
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

PyResult<Utf8Text> text_argument(PyObject* slot, std::string_view parameter) {
  return noted(extract_text(slot), parameter);
}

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

}  // namespace pellomantix::python
