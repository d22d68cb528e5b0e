#include "python/worker_pool.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "chunker/types.h"

// ThreadSanitizer cannot see the ordering that the uninstrumented TBB library
// provides between handing a task over and running it. The build compiles this
// file without instrumentation (so TBB's header code is as invisible as its
// library) and states each hand-off on the task's state instead.
#if PELLOMANTIX_TSAN_ANNOTATIONS
#include <sanitizer/tsan_interface.h>
#endif

namespace pellomantix {
namespace {

void handed_over(void* state) {
#if PELLOMANTIX_TSAN_ANNOTATIONS
  __tsan_release(state);
#else
  (void)state;
#endif
}

void taken_over(void* state) {
#if PELLOMANTIX_TSAN_ANNOTATIONS
  __tsan_acquire(state);
#else
  (void)state;
#endif
}

// Runs a task that another thread handed over, and hands its results back.
void run_handed_over(PoolTask task) {
  taken_over(task.state);
  task.run(task.state);
  handed_over(task.state);
}

// A task handed from a thread outside the pool, which waits for it to end.
struct PoolJob {
  explicit PoolJob(PoolTask job_task) : task(job_task) {}

  PoolTask task;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;

  void run() {
    run_handed_over(task);
    // Notifying under the lock keeps the waiter, and with it this job, alive
    // until this thread has let go of it.
    const std::lock_guard lock(mutex);
    done = true;
    ended.notify_one();
  }
};

}  // namespace

std::size_t pool_thread_count(std::optional<std::string_view> setting, long online_processors) {
  if (setting && !setting->empty() &&
      std::all_of(setting->begin(), setting->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::size_t value = 0;
    for (char c : *setting) {
      value = std::min(value * 10 + static_cast<std::size_t>(c - '0'), kMaxPoolThreads + 1);
    }
    if (value > 0) return std::min(value, kMaxPoolThreads);
  }
  if (online_processors <= 0) return 1;
  return std::min(static_cast<std::size_t>(online_processors), kMaxPoolThreads);
}

struct WorkerPool::Arena {
  // Without it the scheduler would cap the pool at one worker per processor.
  std::optional<tbb::global_control> parallelism;
  tbb::task_arena arena;
};

WorkerPool::WorkerPool(std::size_t threads) : threads_(threads), arena_(std::make_unique<Arena>()) {
  if (threads == 0 || threads > kMaxPoolThreads) {
    raise_fault("worker pool size " + std::to_string(threads) + " out of range");
  }
  // The limit counts one outside thread besides the workers.
  const std::size_t wanted = threads + 1;
  if (tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) < wanted) {
    arena_->parallelism.emplace(tbb::global_control::max_allowed_parallelism, wanted);
  }
  // No slot is kept for outside threads: they only hand work over and wait.
  arena_->arena.initialize(static_cast<int>(threads), 0);
}

WorkerPool::~WorkerPool() = default;

void WorkerPool::run_and_wait(PoolTask task) {
  PoolJob job(task);
  handed_over(task.state);
  arena_->arena.enqueue([&job]() noexcept { job.run(); });
  std::unique_lock lock(job.mutex);
  job.ended.wait(lock, [&] { return job.done; });
  taken_over(task.state);
}

void WorkerPool::run_pair(PoolTask first, PoolTask second) {
  tbb::task_group group;
  handed_over(second.state);
  group.run([second]() noexcept { run_handed_over(second); });
  first.run(first.state);
  group.wait();
  taken_over(second.state);
}

namespace {

struct ProcessPool {
  std::unique_ptr<WorkerPool> pool;
  std::string failure;
};

ProcessPool make_process_pool() {
  try {
    const char* setting = std::getenv(kThreadCountVariable);
    const std::size_t threads =
        pool_thread_count(setting ? std::optional<std::string_view>(setting) : std::nullopt,
                          ::sysconf(_SC_NPROCESSORS_ONLN));
    return {std::make_unique<WorkerPool>(threads), {}};
  } catch (const std::exception& error) {
    return {nullptr, error.what()};
  } catch (...) {
    return {nullptr, "unknown error"};
  }
}

}  // namespace

WorkerPool& process_pool() {
  // Made once: a failure is kept, not retried.
  static const ProcessPool made = make_process_pool();
  if (!made.pool) {
    raise_fault("The global thread pool has not been initialized. It could not be made: " +
                made.failure);
  }
  return *made.pool;
}

}  // namespace pellomantix
