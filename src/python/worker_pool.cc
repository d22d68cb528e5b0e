#include "python/worker_pool.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__linux__) && __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#define PELLOMANTIX_OWN_DESCRIPTOR_TABLE 1
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/types.h"

namespace pellomantix {
namespace {

// A thread that sleeps until another wakes it: a pool thread, or a thread
// outside the pool that waits for the task it handed over. Guarded by the
// pool's mutex.
struct Sleeper {
  std::condition_variable wake;
  bool asleep = false;
  // On the pool's list of threads to wake for offered work (perhaps no longer
  // asleep: entries are dropped when they are next looked at).
  bool listed = false;
};

// A task offered to the pool's threads. It lives on the stack of the thread
// that offered it, which does not return before the task has ended. Guarded by
// the pool's mutex.
struct Offer {
  explicit Offer(PoolTask offered) : task(offered) {}

  PoolTask task;
  // Neighbours in the queue of offers while it is there.
  Offer* previous = nullptr;
  Offer* next = nullptr;
  // Taken up by a thread other than the offering one, and ended there. `done`
  // is also read without the mutex, by an offering thread that waits awake.
  bool taken = false;
  std::atomic<bool> done{false};
  // The thread to wake when it has ended, if that thread is asleep.
  Sleeper* waiter = nullptr;
};

}  // namespace

struct WorkerPool::State {
  std::mutex mutex;
  // Offers in the order they were made; threads take the oldest, which is the
  // largest piece of its batch.
  Offer* oldest = nullptr;
  Offer* newest = nullptr;
  // Whether any offer is queued, for threads that wait awake without the mutex.
  std::atomic<bool> offered{false};
  std::vector<Sleeper*> listed;
  bool stopping = false;
  // Touched only by the pool's constructor and destructor.
  std::vector<std::thread> threads;

  void offer(Offer& offer) {
    offer.previous = newest;
    (newest ? newest->next : oldest) = &offer;
    newest = &offer;
    offered.store(true, std::memory_order_relaxed);
    wake_one_listed();
  }

  void unlink(Offer& offer) {
    (offer.previous ? offer.previous->next : oldest) = offer.next;
    (offer.next ? offer.next->previous : newest) = offer.previous;
    offer.previous = offer.next = nullptr;
    offered.store(oldest != nullptr, std::memory_order_relaxed);
  }

  Offer* take_oldest() {
    Offer* taken = oldest;
    if (taken) {
      unlink(*taken);
      taken->taken = true;
    }
    return taken;
  }

  // Runs a taken offer without the mutex; once it is marked done the offering
  // thread may return, so nothing of it is touched after that.
  void run_taken(Offer& offer, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    offer.task.run(offer.task.state);
    lock.lock();
    offer.done.store(true, std::memory_order_release);
    if (offer.waiter) wake(*offer.waiter);
  }

  static void wake(Sleeper& sleeper) {
    sleeper.asleep = false;
    sleeper.wake.notify_one();
  }

  void wake_one_listed() {
    while (!listed.empty()) {
      Sleeper* sleeper = listed.back();
      listed.pop_back();
      sleeper->listed = false;
      if (sleeper->asleep) {
        wake(*sleeper);
        return;
      }
    }
  }

  // Marks every listed thread that sleeps as woken and unlists it, for the
  // caller to wake once it has released the mutex; `woken` has room for all.
  void take_listed_sleepers(std::vector<Sleeper*>& woken) {
    for (Sleeper* sleeper : listed) {
      sleeper->listed = false;
      if (sleeper->asleep) {
        sleeper->asleep = false;
        woken.push_back(sleeper);
      }
    }
    listed.clear();
  }

  // Waits awake, without the mutex, for at most kPairAwakeWait until `offer`
  // has ended or another offer is queued; then, with the mutex again, whether
  // either is so. Its processor is yielded to any other thread that can run.
  bool wait_awake(const Offer& offer, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kPairAwakeWait;
    while (!offer.done.load(std::memory_order_acquire) &&
           !offered.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    lock.lock();
    return offer.done || oldest != nullptr;
  }

  // Sleeps until woken; a pool thread is listed, so that offered work wakes it.
  void sleep(Sleeper& sleeper, std::unique_lock<std::mutex>& lock, bool pool_thread) {
    sleeper.asleep = true;
    if (pool_thread && !sleeper.listed) {
      sleeper.listed = true;
      listed.push_back(&sleeper);
    }
    while (sleeper.asleep) sleeper.wake.wait(lock);
  }
};

namespace {

// The pool thread that runs on this thread, if any.
struct Worker {
  WorkerPool::State* pool;
  Sleeper sleeper;
};
thread_local Worker* this_worker = nullptr;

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

namespace {

// Every open and close of a descriptor takes the lock of the descriptor table,
// which all threads of a process share: with every pool thread opening files,
// that lock is where they queue (15 threads that only read small files spent
// half of their time there). A pool thread therefore moves to a table of its
// own that holds only the standard error stream, as it was when the pool was
// made, so that a report written on the thread (a sanitizer's, faulthandler's)
// still appears. It keeps none of the process's other descriptors alive, and
// the ones it opens for a file are seen by no other thread. Where the kernel
// cannot do that (before Linux 5.9), and under ThreadSanitizer, the thread
// keeps the shared table.
void use_own_descriptor_table() {
#ifdef PELLOMANTIX_OWN_DESCRIPTOR_TABLE
  if (!kPoolThreadsOwnDescriptorTables) return;
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_UNSHARE) == 0) {
    ::syscall(SYS_close_range, STDIN_FILENO, STDOUT_FILENO, 0U);
  }
#endif
}

// The life of a pool thread: take the oldest offer, or sleep until one comes.
void serve(WorkerPool::State& pool) {
  use_own_descriptor_table();
  Worker self{&pool, {}};
  this_worker = &self;
  std::unique_lock lock(pool.mutex);
  while (!pool.stopping) {
    if (Offer* offer = pool.take_oldest()) {
      pool.run_taken(*offer, lock);
    } else {
      pool.sleep(self.sleeper, lock, true);
    }
  }
}

}  // namespace

WorkerPool::WorkerPool(std::size_t threads) : threads_(threads), state_(std::make_unique<State>()) {
  if (threads == 0 || threads > kMaxPoolThreads) {
    raise_fault("worker pool size " + std::to_string(threads) + " out of range");
  }
  state_->threads.reserve(threads);
  state_->listed.reserve(threads);
  try {
    while (state_->threads.size() < threads) state_->threads.emplace_back(serve, std::ref(*state_));
  } catch (const std::system_error& error) {
    const std::size_t started = state_->threads.size();
    stop();
    raise_fault("could not start thread " + std::to_string(started + 1) + " of " +
                std::to_string(threads) + ": " + error.what());
  } catch (...) {
    stop();
    throw;
  }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    for (Sleeper* sleeper : state_->listed) State::wake(*sleeper);
    state_->listed.clear();
  }
  for (std::thread& thread : state_->threads) thread.join();
  state_->threads.clear();
}

void WorkerPool::run_and_wait(PoolTask task) {
  if (this_worker) raise_fault("a pool thread waited for the pool");
  // Made before the offer, so that nothing can fail once it is in the queue.
  std::vector<Sleeper*> woken;
  woken.reserve(threads_);
  Sleeper waiting;
  Offer offer(task);
  offer.waiter = &waiting;
  std::unique_lock lock(state_->mutex);
  // The offer wakes one thread, which divides the batch; the others are woken
  // at once too rather than one by one as halves are offered, each wake-up of a
  // sleeping processor taking tens of microseconds. Woken without the mutex, so
  // that the first one can begin meanwhile.
  state_->offer(offer);
  state_->take_listed_sleepers(woken);
  lock.unlock();
  for (Sleeper* sleeper : woken) sleeper->wake.notify_one();
  lock.lock();
  while (!offer.done) state_->sleep(waiting, lock, false);
}

void WorkerPool::run_pair(PoolTask first, PoolTask second) {
  Worker* self = this_worker;
  if (!self) raise_fault("a pair was run outside the pool");
  State& pool = *self->pool;
  Offer offer(second);
  {
    const std::lock_guard lock(pool.mutex);
    pool.offer(offer);
  }
  first.run(first.state);
  std::unique_lock lock(pool.mutex);
  if (!offer.taken) {
    pool.unlink(offer);
    lock.unlock();
    second.run(second.state);
    return;
  }
  while (!offer.done) {
    if (Offer* other = pool.take_oldest()) {
      pool.run_taken(*other, lock);
      continue;
    }
    if (pool.wait_awake(offer, lock)) continue;
    offer.waiter = &self->sleeper;
    pool.sleep(self->sleeper, lock, true);
    offer.waiter = nullptr;
  }
  // A wake meant for offered work may have reached this thread just as it was
  // leaving; pass it on.
  if (pool.oldest) pool.wake_one_listed();
}

namespace {

struct ProcessPool {
  WorkerPool* pool = nullptr;
  std::string failure;
};

ProcessPool make_process_pool() {
  try {
    const char* setting = std::getenv(kThreadCountVariable);
    const std::size_t threads =
        pool_thread_count(setting ? std::optional<std::string_view>(setting) : std::nullopt,
                          ::sysconf(_SC_NPROCESSORS_ONLN));
    return {new WorkerPool(threads), {}};
  } catch (const std::exception& error) {
    return {nullptr, error.what()};
  } catch (...) {
    return {nullptr, "unknown error"};
  }
}

// The pool of this process (or why it could not be made), never freed: pool
// threads may still be at work while the process exits. `making` is held while
// it is made and across fork(), so a child never inherits it half made.
std::mutex making;
std::atomic<const ProcessPool*> made{nullptr};

void before_fork() { making.lock(); }
void after_fork_in_parent() { making.unlock(); }
// The parent's pool threads are not in the child, and a mutex of that pool may
// have been held by one of them: the child leaves the pool alone for good.
void after_fork_in_child() {
  made.store(nullptr, std::memory_order_relaxed);
  making.unlock();
}

const ProcessPool& make_once() {
  const std::lock_guard lock(making);
  if (const ProcessPool* current = made.load(std::memory_order_relaxed)) return *current;
  // Registered once: a child inherits the registration.
  static const bool fork_handled =
      ::pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;
  // Made once per process: a failure is kept, not retried.
  const ProcessPool* current = new ProcessPool(
      fork_handled ? make_process_pool()
                   : ProcessPool{nullptr, "its fork handlers could not be registered"});
  made.store(current, std::memory_order_release);
  return *current;
}

}  // namespace

WorkerPool& process_pool() {
  const ProcessPool* current = made.load(std::memory_order_acquire);
  const ProcessPool& pool = current ? *current : make_once();
  if (!pool.pool) {
    raise_fault("The global thread pool has not been initialized. It could not be made: " +
                pool.failure);
  }
  return *pool.pool;
}

}  // namespace pellomantix
