/*
 * Reports and clears any pending Python exception before faulting, so none stays set behind the
 * fault.
 */
#include "python/py_ref.h"

#include "base/types.h"

namespace pellomantix::python {

Owned expect_object(PyObject* object) {
  if (object == nullptr) {
    if (PyErr_Occurred() != nullptr) PyErr_WriteUnraisable(nullptr);
    raise_fault("PyObject pointer is null");
  }
  return Owned::steal(object);
}

}  // namespace pellomantix::python
