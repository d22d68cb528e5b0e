// Running native work with the interpreter lock released.
#pragma once

#include "python/py_ref.h"
#include "python/thread_exit.h"

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace pellomantix::python {

// Takes the lock back. At finalization the interpreter may end the thread here
// instead (thread_exit.h), the only way out of the call by unwinding: the
// thread is marked, and the unwind goes on.
inline void take_interpreter_lock_back(PyThreadState* saved) {
  try {
    PyEval_RestoreThread(saved);
  } catch (...) {
    mark_thread_ended_by_interpreter();
    throw;
  }
}

// Runs `work` (which must not touch Python) without the lock and gives its
// result. The lock is taken back on the normal path, not by a destructor and not
// while an exception is in flight, since doing so may end the thread: a fault of
// `work` is held meanwhile and rethrown once the lock is back.
template <class Work>
auto without_interpreter_lock(Work&& work) {
  std::optional<std::invoke_result_t<Work>> value;
  std::exception_ptr fault;
  PyThreadState* saved = PyEval_SaveThread();
  try {
    value.emplace(std::forward<Work>(work)());
  } catch (...) {
    fault = std::current_exception();
  }
  take_interpreter_lock_back(saved);
  if (fault) std::rethrow_exception(fault);
  return *std::move(value);
}

}  // namespace pellomantix::python
