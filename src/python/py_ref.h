// The one owner of a Python reference, and the checks that turn the interpreter's
// null results into faults. Every use requires the interpreter lock.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

#include "python/thread_exit.h"

namespace pellomantix::python {

// Owns one strong reference (or none) and releases it when it ends. Move-only;
// its layout is exactly one PyObject*, so it can serve as an object's member field.
class Owned {
 public:
  Owned() = default;
  // Takes over a new reference (null allowed).
  static Owned steal(PyObject* object) { return Owned(object); }
  // Adds a reference of its own to a borrowed one (null allowed).
  static Owned borrow(PyObject* object) {
    Py_XINCREF(object);
    return Owned(object);
  }

  Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    Owned(std::move(other)).swap(*this);
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  // A thread that the interpreter is ending holds no lock: its references stay.
  ~Owned() {
    if (object_ != nullptr && !thread_ended_by_interpreter()) Py_DECREF(object_);
  }

  PyObject* get() const { return object_; }
  // Gives the reference up to the caller (for the interpreter's stealing calls).
  PyObject* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }
  void swap(Owned& other) noexcept { std::swap(object_, other.object_); }

 private:
  explicit Owned(PyObject* object) : object_(object) {}
  PyObject* object_ = nullptr;
};

static_assert(sizeof(Owned) == sizeof(PyObject*));

// Takes over a new reference that the module cannot go on without. A null one
// sends the pending exception (if any) to the unraisable-exception hook and faults
// with "PyObject pointer is null".
Owned expect_object(PyObject* object);

// A process-wide object made at its first successful request and never released
// (the interpreter may outlive any destructor of ours). Guarded by the interpreter
// lock; two first requests that race (making an object can run Python code, which
// may switch threads) both make one, and the first stored wins.
class OnceObject {
 public:
  PyObject* get() const { return object_; }
  // Stores `made` unless the cell is already full, and gives the stored object.
  PyObject* store(Owned made) {
    if (object_ == nullptr) object_ = made.release();
    return object_;
  }

 private:
  PyObject* object_ = nullptr;
};

}  // namespace pellomantix::python
