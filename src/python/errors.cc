/*
 * Moves errors between three forms: the interpreter's pending exception, PyException values held
 * by native code, and faults thrown as C++ exceptions. Fetching empties the interpreter's slot
 * into a value and restoring fills it again, so failures can travel as results until an entry trap
 * raises them. A fault reaches Python as FaultException, and one fetched back from Python becomes
 * a fault again. The functions in `detail` work while an error is being raised, so a fault inside
 * them ends the process.
 */
#include "python/errors.h"

#include <string>

namespace pellomantix::python {
namespace {

constexpr const char* kFaultExceptionName = "native_runtime.FaultException";
constexpr const char* kFaultExceptionDoc =
    "Raised when native code called from Python faults: an internal invariant of the\n"
    "extension was broken.\n"
    "\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so that it\n"
    "typically propagates all the way up the stack and makes the interpreter exit.";
constexpr std::string_view kUnreadableFaultMessage =
    "a FaultException fetched from Python had no readable message";

OnceObject fault_exception_class;

// The FaultException class, made at its first use. Made only while an error is
// being raised, where a fault ends the process.
PyObject* fault_exception() {
  if (PyObject* made = fault_exception_class.get()) return made;
  PyObject* created = PyErr_NewExceptionWithDoc(kFaultExceptionName, kFaultExceptionDoc,
                                                PyExc_BaseException, nullptr);
  if (created == nullptr) raise_fault("Failed to initialize new exception type.");
  return fault_exception_class.store(Owned::steal(created));
}

// A fault raised by Python code that the module called back goes on as a fault
// of the module's own, after its trace is shown (the traceback is lost otherwise).
[[noreturn]] void resume_fault(PyException exception) {
  // The message must be read before restore() gives the exception up. If str() fails, the null
  // result selects the fallback message.
  Owned text = Owned::steal(PyObject_Str(exception.instance()));
  const std::string message =
      text_or_nothing(text.get()).value_or(std::string(kUnreadableFaultMessage));
  PySys_WriteStderr("resuming a native fault after a FaultException was fetched from Python\n");
  PySys_WriteStderr("Python stack trace below:\n");
  std::move(exception).restore();
  // Prints the pending exception and clears it; 0 leaves sys.last_value and its companions unset.
  PyErr_PrintEx(0);
  raise_fault(message);
}

[[noreturn]] void uncaught_fault(std::string_view message) noexcept {
  const std::string text =
      "a fault was not caught at the native boundary while an error was being raised: " +
      std::string(message);
  Py_FatalError(text.c_str());
}

// Runs `work`, in which no fault may arise: one that does ends the process.
// The end of the thread by the interpreter passes (thread_exit.h).
template <class Work>
void fatal_on_fault(Work&& work) {
  try {
    work();
  } catch (const Fault& fault) {
    uncaught_fault(fault.what());
  } catch (const std::bad_alloc&) {
    detail::out_of_memory();
  } catch (...) {
    // The catch-all also receives the unwind by which the interpreter ends a thread. That one must
    // go on, so it is rethrown before anything else is treated as a fault.
    rethrow_thread_exit();
    uncaught_fault(detail::kUntextedFault);
  }
}

void set_fault_exception(std::string_view message) {
  PyObject* type = fault_exception();
  Owned text = message_text(message);
  PyErr_SetObject(type, text.get());
}

std::string qualname_of(PyObject* type) {
  Owned name = Owned::steal(PyObject_GetAttrString(type, "__qualname__"));
  return text_or_nothing(name.get()).value_or("<failed to extract type name>");
}

}  // namespace

PyException PyException::fetch() {
  std::optional<PyException> pending = take_pending();
  if (!pending) {
    return with_message(PyExc_SystemError, "attempted to fetch exception but none was set");
  }
  // Compares by identity, so a subclass of FaultException is returned like other exceptions. While
  // the class has not been made the slot is null and cannot match, since a pending exception has a
  // type.
  if (pending->type_.get() == fault_exception_class.get()) resume_fault(*std::move(pending));
  return *std::move(pending);
}

std::optional<PyException> PyException::take_pending() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // Hands over owned references and clears the pending exception. Only a null type means there was
  // none; the value or traceback may be null beside a real type.
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return std::nullopt;
  return PyException(Owned::steal(type), Owned::steal(value), Owned::steal(traceback));
}

PyException PyException::with_message(PyObject* type, std::string_view message) {
  return with_message(type, message_text(message));
}

PyException PyException::with_message(PyObject* type, Owned message) {
  // Raising and fetching back lets the interpreter attach the exception being handled as context,
  // which a directly built instance would lack. An exception already pending is replaced.
  PyErr_SetObject(type, message.get());
  return fetch();
}

PyException PyException::from_instance(Owned instance) {
  Owned type = Owned::borrow(reinterpret_cast<PyObject*>(Py_TYPE(instance.get())));
  Owned traceback = Owned::steal(PyException_GetTraceback(instance.get()));
  return PyException(std::move(type), std::move(instance), std::move(traceback));
}

PyObject* PyException::instance() {
  // PyErr_NormalizeException swaps the three references in place, so ownership is given up before
  // the call and taken back after it. ValueError held with the text "bad" becomes the instance
  // ValueError("bad"); if building it fails, the type may change too.
  PyObject* type = type_.release();
  PyObject* value = value_.release();
  PyObject* traceback = traceback_.release();
  PyErr_NormalizeException(&type, &value, &traceback);
  type_ = Owned::steal(type);
  value_ = Owned::steal(value);
  traceback_ = Owned::steal(traceback);
  // Normalizing does not put the traceback on the instance, so it is attached here for users that
  // see only the instance.
  if (traceback_) PyException_SetTraceback(value_.get(), traceback_.get());
  return value_.get();
}

void PyException::restore() && {
  // PyErr_Restore steals all three references and leaves this object empty, hence the &&
  // qualifier.
  PyErr_Restore(type_.release(), value_.release(), traceback_.release());
}

PyResult<Owned> result_of(PyObject* object) {
  if (object == nullptr) return PyException::fetch();
  return Owned::steal(object);
}

PyResult<Utf8Text> utf8_of(PyObject* text) {
  PyResult<Owned> bytes = result_of(PyUnicode_AsUTF8String(text));
  if (!bytes.ok()) return std::move(bytes).error();
  char* data = nullptr;
  Py_ssize_t size = 0;
  // Asking for the size lets text with embedded nulls through; without it they would be an error.
  if (PyBytes_AsStringAndSize(bytes.value().get(), &data, &size) != 0) {
    return PyException::fetch();
  }
  // The view points into the bytes object's buffer. Moving the reference does not move the buffer,
  // so the view lasts as long as the Utf8Text.
  return Utf8Text(std::move(bytes).value(), std::string_view(data, static_cast<std::size_t>(size)));
}

std::optional<std::string> text_or_nothing(PyObject* object) {
  if (object != nullptr && PyUnicode_Check(object)) {
    PyResult<Utf8Text> text = utf8_of(object);
    if (text.ok()) return std::string(text.value().view());
  }
  // Callers pass the result of a failed lookup directly, so null usually arrives with an exception
  // that must not linger.
  PyErr_Clear();
  return std::nullopt;
}

Owned message_text(std::string_view message) {
  return expect_object(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
}

PyException wrong_type_error(PyObject* object, PyObject* expected_class) {
  const std::string expected = qualname_of(expected_class);
  if (object == Py_None) {
    return PyException::with_message(PyExc_TypeError,
                                     "'None' is not an instance of '" + expected + "'");
  }
  // An int where a list is expected gives "'int' object is not an instance of 'list'".
  return PyException::with_message(PyExc_TypeError,
                                   "'" + qualname_of(reinterpret_cast<PyObject*>(Py_TYPE(object))) +
                                       "' object is not an instance of '" + expected + "'");
}

PyException note_argument(PyException exception, std::string_view parameter) {
  Owned note = message_text("while processing '" + std::string(parameter) + "'");
  Owned add_note = Owned::steal(PyObject_GetAttrString(exception.instance(), "add_note"));
  Owned added =
      add_note ? Owned::steal(PyObject_CallFunctionObjArgs(add_note.get(), note.get(), nullptr))
               : Owned();
  // Drops the failed lookup or call, so that only `exception` remains. A successful note lives on
  // the instance that `exception` holds, and so appears when it is raised.
  if (!added) PyErr_Clear();
  return exception;
}

void raise_chunk_error(ChunkError error) {
  PyObject* type = error.kind == ChunkErrorKind::Os ? PyExc_OSError : PyExc_ValueError;
  Owned message = message_text(error.message);
  PyErr_SetObject(type, message.get());
}

void write_unraisable(Failure failure) {
  // The hook reports the current exception, so the failure has to be set first; reporting clears
  // it.
  detail::raise_failure(std::move(failure));
  PyErr_WriteUnraisable(nullptr);
}

namespace detail {

void raise_failure(Failure failure) {
  fatal_on_fault([&] {
    if (ChunkError* error = std::get_if<ChunkError>(&failure)) {
      raise_chunk_error(std::move(*error));
    } else {
      std::get<PyException>(std::move(failure)).restore();
    }
  });
}

void raise_fault_exception(std::string_view message) {
  fatal_on_fault([&] { set_fault_exception(message); });
}

void report_fault_unraisable(std::string_view message) {
  fatal_on_fault([&] {
    // Deallocation can run while another exception is pending. It is set aside first, because
    // setting the fault would overwrite it and the hook clears what it reports, and put back last.
    std::optional<PyException> pending = PyException::take_pending();
    set_fault_exception(message);
    PyErr_WriteUnraisable(nullptr);
    if (pending) std::move(*pending).restore();
  });
}

void out_of_memory() noexcept { Py_FatalError("out of memory"); }

}  // namespace detail
}  // namespace pellomantix::python
