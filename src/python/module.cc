// The module definition of _pellomantix and its execution slot, which puts the
// Chunk class and the functions on the module and lists them in `__all__`.
#include "python/chunk_type.h"
#include "python/errors.h"
#include "python/functions.h"

#include <array>
#include <string>

namespace pellomantix::python {
namespace {

// The first two flags select the (self, args, kwargs) signature. METH_STATIC makes the interpreter
// pass null as `self`, although add_function binds the module to each function.
constexpr int kFunctionFlags = METH_VARARGS | METH_KEYWORDS | METH_STATIC;

// The interpreter splits the text signature off at the "--" line.
PyMethodDef chunk_def = {
    "chunk", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(chunk_entry)),
    kFunctionFlags, "chunk(text, max_tokens, overlap=0, strategy=...)\n--\n\n"};

// The method table's field has a two-argument function type, so the three-argument entry is cast
// through void (*)(). The flags tell the interpreter the real signature and must agree with it.
PyMethodDef chunk_files_def = {
    "chunk_files", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(chunk_files_entry)),
    kFunctionFlags,
    "chunk_files(paths, max_tokens, overlap=0, strategy=..., on_error=...)\n--\n\n"};

// What follows the "--" line becomes the function's `__doc__`; the line above it becomes
// `__text_signature__`.
PyMethodDef sentence_boundaries_def = {
    "sentence_boundaries",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(sentence_boundaries_entry)),
    kFunctionFlags,
    "sentence_boundaries(text)\n--\n\n"
    "Internal/unstable: exposes pellomantix's own Unicode sentence-boundary\n"
    "detection as a ground-truth oracle for the chunk-boundary correctness\n"
    "comparison of the benchmark suite (benchmarks/correctness.py). It is not\n"
    "part of the public chunking API and is not re-exported from\n"
    "python/pellomantix/__init__.py. It reuses the module's already-tested\n"
    "sentence detection instead of introducing a second, possibly disagreeing\n"
    "\"what counts as a sentence\" implementation just for benchmarking.\n"
    "\n"
    "Returns character offsets (see ByteToChar), matching Chunk.start/end and\n"
    "Python string indexing, not the byte offsets used internally."};

// The functions in the order they are added; each record lives as long as the
// process, since every function object made from it points at it.
const std::array<PyMethodDef*, 3> kFunctions = {&chunk_def, &chunk_files_def,
                                                &sentence_boundaries_def};

// The module's `__all__` list (new reference), made and set when absent.
PyResult<Owned> all_list(PyObject* module) {
  Owned all = Owned::steal(PyObject_GetAttrString(module, "__all__"));
  if (all) {
    // An existing `__all__` must be a list, because add_to_module appends to it; a tuple gives
    // "'tuple' object is not an instance of 'list'".
    if (!PyList_Check(all.get())) {
      return wrong_type_error(all.get(), reinterpret_cast<PyObject*>(&PyList_Type));
    }
    return all;
  }
  // Only AttributeError means that the list is absent; other exceptions go back to the caller. It
  // is cleared before further interpreter calls, which must not start with an exception pending.
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return PyException::fetch();
  PyErr_Clear();
  all = expect_object(PyList_New(0));
  // The module takes its own reference to this same list, so later appends through the returned
  // one show up in `__all__`.
  if (PyObject_SetAttrString(module, "__all__", all.get()) != 0) return PyException::fetch();
  return all;
}

[[noreturn]] void append_fault() {
  // instance() is borrowed from the temporary PyException, which lives until the end of this
  // statement, so str() has to be called within it.
  Owned description = Owned::steal(PyObject_Str(PyException::fetch().instance()));
  raise_fault("could not append __name__ to __all__: " +
              text_or_nothing(description.get()).value_or("<unprintable error>"));
}

// Lists `name` in `__all__`, then sets the attribute.
Status add_to_module(PyObject* module, PyObject* name, PyObject* value) {
  PyResult<Owned> all = all_list(module);
  if (!all.ok()) return std::move(all).error();
  // A failed append leaves as a fault, which the trap in module_exec raises as FaultException,
  // while the other failures here are returned as a Status. Names are not checked for duplicates.
  if (PyList_Append(all.value().get(), name) != 0) append_fault();
  if (PyObject_SetAttr(module, name, value) != 0) return PyException::fetch();
  return success();
}

Status add_function(PyObject* module, PyMethodDef* definition) {
  PyResult<Owned> module_name = result_of(PyModule_GetNameObject(module));
  if (!module_name.ok()) return std::move(module_name).error();
  // The module name becomes the function's `__module__`. The last argument is null because the
  // definitions do not use METH_METHOD, the flag that requires a defining class.
  PyResult<Owned> function =
      result_of(PyCMethod_New(definition, module, module_name.value().get(), nullptr));
  if (!function.ok()) return std::move(function).error();
  // The name is read back from the function object rather than from the definition, so it is
  // checked to be a `str` before it serves as an attribute name.
  PyResult<Owned> name = result_of(PyObject_GetAttrString(function.value().get(), "__name__"));
  if (!name.ok()) return std::move(name).error();
  if (!PyUnicode_Check(name.value().get())) {
    return wrong_type_error(name.value().get(), reinterpret_cast<PyObject*>(&PyUnicode_Type));
  }
  return add_to_module(module, name.value().get(), function.value().get());
}

Status exec_body(PyObject* module) {
  // A null module is taken to mean that an exception is already pending.
  if (module == nullptr) return PyException::fetch();
  if (!PyModule_Check(module)) {
    return wrong_type_error(module, reinterpret_cast<PyObject*>(&PyModule_Type));
  }
  PyResult<PyObject*> chunk_type = chunk_type_object();
  if (!chunk_type.ok()) return std::move(chunk_type).error();
  Owned chunk_name = expect_object(PyUnicode_FromString("Chunk"));
  // The type is borrowed from the process-wide slot; the module takes a reference of its own.
  Status added = add_to_module(module, chunk_name.get(), chunk_type.value());
  for (PyMethodDef* definition : kFunctions) {
    // Stops at the first failure, which is then returned. On a fresh module the resulting
    // `__all__` is Chunk, chunk, chunk_files, sentence_boundaries.
    if (!added.ok()) break;
    added = add_function(module, definition);
  }
  return added;
}

int module_exec(PyObject* module) {
  return entry_trap_status([module] { return exec_body(module); });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

// The size 0 means no per-module state: the Chunk type sits in a process-wide slot, so a second
// module object made from this definition gets the same class.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_pellomantix", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace pellomantix::python

// Only hands over the definition. The interpreter creates the module itself and then runs
// module_exec, so errors of the setup appear there and not here.
PyMODINIT_FUNC PyInit__pellomantix() { return PyModuleDef_Init(&pellomantix::python::module_def); }
