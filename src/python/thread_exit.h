// A thread that the interpreter ends while it asks for the lock back.
//
// During finalization CPython 3.9 to 3.13 end such a thread (a daemon thread,
// say) with pthread_exit, which glibc carries out as a forced unwind: an
// exception, abi::__forced_unwind, that must travel through every frame up to
// the thread's start. A handler that catches everything rethrows it, and no
// noexcept frame may lie on its way (that is std::terminate). The thread does
// not hold the lock while it unwinds, so the references its frames own are left
// to the interpreter, as CPython's own frames leave theirs.
#pragma once

#include <atomic>

namespace pellomantix::python {

namespace detail {
extern std::atomic<bool> some_thread_ended_by_interpreter;
bool this_thread_ended_by_interpreter();
}  // namespace detail

// Inside a catch (...) handler: rethrows the caught exception if it is the end
// of the thread by the interpreter, else returns.
void rethrow_thread_exit();

// Marks the calling thread as ended by the interpreter, without the lock.
void mark_thread_ended_by_interpreter();

// Whether the calling thread was so marked: its references are then left alone.
inline bool thread_ended_by_interpreter() {
  return detail::some_thread_ended_by_interpreter.load(std::memory_order_relaxed) &&
         detail::this_thread_ended_by_interpreter();
}

}  // namespace pellomantix::python
