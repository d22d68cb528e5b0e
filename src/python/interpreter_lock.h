// Running native work with the interpreter lock released.
#pragma once

#include "python/py_ref.h"

#include <utility>

namespace pellomantix::python {

// Releases the lock for its lifetime and takes it back on every way out, a fault
// travelling through included. Nothing of Python may be touched meanwhile.
class ReleasedInterpreterLock {
 public:
  ReleasedInterpreterLock() : saved_(PyEval_SaveThread()) {}
  ~ReleasedInterpreterLock() { PyEval_RestoreThread(saved_); }
  ReleasedInterpreterLock(const ReleasedInterpreterLock&) = delete;
  ReleasedInterpreterLock& operator=(const ReleasedInterpreterLock&) = delete;

 private:
  PyThreadState* saved_;
};

// Runs `work` (which must not touch Python) without the lock and gives its result.
template <class Work>
auto without_interpreter_lock(Work&& work) {
  ReleasedInterpreterLock released;
  return std::forward<Work>(work)();
}

}  // namespace pellomantix::python
