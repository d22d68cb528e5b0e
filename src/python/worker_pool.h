// The process-wide pool of worker threads that runs the file batch: a fixed set
// of threads of our own, started and checked when the pool is made. Work is
// handed over as plain callbacks.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace pellomantix {

// The setting that sizes the process-wide pool.
inline constexpr const char* kThreadCountVariable = "PELLOMANTIX_NUM_THREADS";
inline constexpr std::size_t kMaxPoolThreads = 65535;

// The pool size for a setting (absent when unset): the setting when it is a
// whole decimal number above 0 (ASCII digits only), else the number of online
// logical processors (1 when not positive); at most kMaxPoolThreads.
std::size_t pool_thread_count(std::optional<std::string_view> setting, long online_processors);

// Whether pool threads move to descriptor tables of their own where the kernel
// allows it (see WorkerPool): not under ThreadSanitizer, which keeps one record
// of descriptors by number for the whole process and would take the threads'
// own descriptors of one number for one shared descriptor.
#if defined(__SANITIZE_THREAD__)
#define PELLOMANTIX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELLOMANTIX_THREAD_SANITIZER 1
#endif
#endif
#if defined(PELLOMANTIX_THREAD_SANITIZER)
inline constexpr bool kPoolThreadsOwnDescriptorTables = false;
#else
inline constexpr bool kPoolThreadsOwnDescriptorTables = true;
#endif

// How long a pool thread whose offered half of a pair was taken up by another
// waits awake for that half to end before it sleeps. At the end of a batch
// every level of the tree of pairs waits for its taken half, and each level
// that slept added one wake-up, about 100 us on the machine we measured: in a
// batch of 2,000 small files on 15 threads, 0.5 to 0.7 ms of about 3.5 ms
// passed between the end of the last file and the end of the batch. The wait
// covers most of the spread between the ends of the threads' last pieces.
inline constexpr std::chrono::microseconds kPairAwakeWait{200};

// A piece of work: run(state). It must not throw.
struct PoolTask {
  void (*run)(void* state);
  void* state;
};

// A fixed number of worker threads that run nothing but the tasks handed to
// them. Where the kernel allows it, each thread has a descriptor table of its
// own, which starts with the standard error stream alone. Everything a task's
// state holds when it is handed over is visible to the task, and everything
// the task wrote is visible once the wait returns. Hand-offs take one mutex of
// the pool, never one per unit of a task's work.
class WorkerPool {
 public:
  // Starts `threads` threads (1 to kMaxPoolThreads, else a fault). A thread
  // that cannot be started is a fault, after the ones already started have
  // been stopped again.
  explicit WorkerPool(std::size_t threads);
  // Stops and joins the threads; no task may be under way.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t thread_count() const { return threads_; }

  // Runs `task` on a pool thread; the calling thread, which must not be one of
  // the pool's (a fault), blocks until the task has returned.
  void run_and_wait(PoolTask task);

  // On a pool thread (else a fault): runs `first` at once and offers `second`
  // to the other threads, running it after `first` unless one of them took it
  // up; returns when both have ended. While it waits for a taken `second` the
  // thread runs other offered tasks, so nested pairs cannot deadlock; when
  // there are none, it waits awake for up to kPairAwakeWait before it sleeps.
  static void run_pair(PoolTask first, PoolTask second);

  // What the threads share (worker_pool.cc).
  struct State;

 private:
  void stop();

  std::size_t threads_;
  std::unique_ptr<State> state_;
};

// The process-wide pool, made at the first call with the size that
// pool_thread_count gives for kThreadCountVariable and the online processors,
// and never torn down. If it cannot be made, this and every later call fault
// with a message beginning "The global thread pool has not been initialized.".
// A child made by fork() has none of the parent's pool threads: it leaves the
// parent's pool untouched (never used, never destroyed) and makes its own at
// its first call, also when the parent's could not be made.
WorkerPool& process_pool();

}  // namespace pellomantix
