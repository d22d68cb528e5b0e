// Errors at the Python boundary: Python exceptions held as values, the result type
// of every function body, the raising of ChunkErrors and faults, and the entry
// traps that wrap every function the interpreter calls in the module.
// Everything here requires the interpreter lock.
#pragma once

#include "python/py_ref.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/types.h"

namespace pellomantix::python {

// A Python exception taken from the interpreter (or made by the module), owned
// until it is raised again.
class PyException {
 public:
  // Takes the pending exception. With none pending: SystemError "attempted to
  // fetch exception but none was set". A pending FaultException (raised by Python
  // code the module called back) is not returned: it is printed to standard error
  // with its traceback and resumed as a fault carrying its message.
  static PyException fetch();
  // Takes the pending exception as it is, if there is one.
  static std::optional<PyException> take_pending();
  // Makes `type(message)` as the interpreter raises it (chaining included).
  static PyException with_message(PyObject* type, std::string_view message);
  static PyException with_message(PyObject* type, Owned message);
  // Holds an exception instance.
  static PyException from_instance(Owned instance);

  // The exception instance, made now if it was held in deferred form (borrowed).
  PyObject* instance();
  // Sets the exception as the interpreter's current one.
  void restore() &&;

 private:
  PyException(Owned type, Owned value, Owned traceback)
      : type_(std::move(type)), value_(std::move(value)), traceback_(std::move(traceback)) {}
  Owned type_;
  Owned value_;
  Owned traceback_;
};

// Why a body gave no value: an error of the engine, or a Python exception.
using Failure = std::variant<ChunkError, PyException>;

// A function body's value or its failure.
template <class T>
using PyResult = Result<T, Failure>;

using Status = PyResult<std::monostate>;
inline Status success() { return std::monostate{}; }

// A new reference from the interpreter, or its pending exception when it gave null.
PyResult<Owned> result_of(PyObject* object);

// The UTF-8 form of a `str`, held in the bytes object that the interpreter made
// for it: the call's own copy of the text, made once and read in place (also
// while the interpreter lock is released, since nothing else can reach it).
class Utf8Text {
 public:
  // A constant that needs no object, such as a default argument.
  static Utf8Text constant(std::string_view text) { return Utf8Text(Owned(), text); }
  Utf8Text(Owned bytes, std::string_view view) : bytes_(std::move(bytes)), view_(view) {}

  std::string_view view() const { return view_; }

 private:
  Owned bytes_;
  std::string_view view_;
};

// The UTF-8 text of a `str` (strict), or the interpreter's exception.
PyResult<Utf8Text> utf8_of(PyObject* text);
// The UTF-8 text of `object` when it is a `str` that encodes; else nothing, with
// any pending exception discarded (for names shown in messages).
std::optional<std::string> text_or_nothing(PyObject* object);
// A new `str` of a message (ill-formed UTF-8 shown as U+FFFD); faults when the
// interpreter cannot make it.
Owned message_text(std::string_view message);

// TypeError "'{}' object is not an instance of '{}'" ("'None' is not an instance
// of '{}'" for None), filled with the `__qualname__`s of the object's type and of
// `expected_class`.
PyException wrong_type_error(PyObject* object, PyObject* expected_class);

// Attaches the note "while processing '{parameter}'" where the interpreter has
// exception notes; a failure to attach leaves the exception as it was.
PyException note_argument(PyException exception, std::string_view parameter);

// Sets the ValueError or OSError of `error`: the class called with the message.
void raise_chunk_error(ChunkError error);

// Passes `failure` to the unraisable-exception hook (with no object).
void write_unraisable(Failure failure);

namespace detail {

// Sets `failure` as the current exception. A fault on the way ends the process;
// only the end of the thread by the interpreter passes (thread_exit.h).
void raise_failure(Failure failure);
// Sets FaultException(message). A fault on the way ends the process.
void raise_fault_exception(std::string_view message);
// Sends FaultException(message) to the unraisable-exception hook, leaving any
// pending exception as it was. A fault on the way ends the process.
void report_fault_unraisable(std::string_view message);
[[noreturn]] void out_of_memory() noexcept;

// The message of a fault that carries no text of its own.
inline constexpr std::string_view kUntextedFault =
    "a fault without a message was raised in native code";

// Runs `body` (which gives a PyResult<T>), catching its faults. On success gives
// the value; otherwise the failure has been raised and nothing is given. The end
// of the thread by the interpreter passes through (thread_exit.h).
template <class T, class Body>
std::optional<T> run_trapped(Body& body) {
  std::string fault;
  try {
    PyResult<T> result = body();
    if (result.ok()) return std::move(result).value();
    raise_failure(std::move(result).error());
    return std::nullopt;
  } catch (const Fault& caught) {
    fault = caught.what();
  } catch (const std::bad_alloc&) {
    out_of_memory();
  } catch (...) {
    rethrow_thread_exit();
    fault = kUntextedFault;
  }
  raise_fault_exception(fault);
  return std::nullopt;
}

}  // namespace detail

// The traps are not noexcept: the end of the thread by the interpreter must
// pass through them (thread_exit.h); nothing else leaves them.

// The trap of an entry point that gives an object: a new reference, or null with
// the body's failure (or its fault, as FaultException) set.
template <class Body>
PyObject* entry_trap(Body&& body) {
  std::optional<Owned> result = detail::run_trapped<Owned>(body);
  return result ? result->release() : nullptr;
}

// The trap of an entry point that gives a status: 0, or -1 with the failure set.
template <class Body>
int entry_trap_status(Body&& body) {
  return detail::run_trapped<std::monostate>(body) ? 0 : -1;
}

// The trap of a deallocation slot, which cannot fail: a fault goes to the
// unraisable-exception hook as FaultException and the slot returns normally.
template <class Body>
void entry_trap_dealloc(Body&& body) {
  std::string fault;
  try {
    body();
    return;
  } catch (const Fault& caught) {
    fault = caught.what();
  } catch (const std::bad_alloc&) {
    detail::out_of_memory();
  } catch (...) {
    rethrow_thread_exit();
    fault = detail::kUntextedFault;
  }
  detail::report_fault_unraisable(fault);
}

}  // namespace pellomantix::python
