#include "python/thread_exit.h"

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace pellomantix::python {
namespace {

#if defined(__GLIBCXX__)
using ThreadExit = abi::__forced_unwind;
#else
// Elsewhere the C++ runtime names no such exception: nothing can match this.
struct ThreadExit {};
#endif

thread_local bool ended_by_interpreter = false;

}  // namespace

namespace detail {

// Checked first, so that a thread that was never marked reads no thread-local.
std::atomic<bool> some_thread_ended_by_interpreter{false};

bool this_thread_ended_by_interpreter() { return ended_by_interpreter; }

}  // namespace detail

// The forced unwind carries no C++ object, so the handler's reference is bound to
// null: harmless, as nothing reads it, but UndefinedBehaviorSanitizer objects.
__attribute__((no_sanitize("null"))) void rethrow_thread_exit() {
  try {
    throw;
  } catch (const ThreadExit&) {
    throw;
  } catch (...) {
  }
}

void mark_thread_ended_by_interpreter() {
  ended_by_interpreter = true;
  detail::some_thread_ended_by_interpreter.store(true, std::memory_order_relaxed);
}

}  // namespace pellomantix::python
