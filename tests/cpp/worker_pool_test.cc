#include "python/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/close_range.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"
#include "temp_files.h"

namespace pellomantix {
namespace {

using std::chrono::seconds;

// Runs `work` on a thread of its own and ends the test program if it has not
// ended after `limit`: a deadlock fails the run instead of stalling it.
void within(seconds limit, const std::function<void()>& work) {
  std::promise<void> ended;
  std::future<void> done = ended.get_future();
  std::thread runner([&] {
    work();
    ended.set_value();
  });
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "the pool had not finished after %lld s\n",
                 static_cast<long long>(limit.count()));
    std::_Exit(1);
  }
  runner.join();
}

// Waits (at most ten seconds) until `done()`; whether it came. It yields its
// processor meanwhile rather than sleeping, so that it sees the change at once.
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

bool wait_for(const std::atomic<bool>& flag) {
  return wait_until([&] { return flag.load(); });
}

template <class F>
PoolTask task_of(F& callable) {
  return {[](void* state) { (*static_cast<F*>(state))(); }, &callable};
}

// The threads of this process (Linux). A joined thread is still listed until
// the kernel has reaped it, a moment after the join returned.
std::size_t thread_count_of_process() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST(WorkerPool, ThreadsStartWithThePoolAndEndWithIt) {
  // A sanitizer's runtime starts a thread of its own at the first thread start.
  pid_t first = 0;
  std::thread([&] { first = ::gettid(); }).join();
  const std::string first_task = "/proc/self/task/" + std::to_string(first);
  ASSERT_TRUE(wait_until([&] { return !std::filesystem::exists(first_task); }));
  const std::size_t before = thread_count_of_process();
  {
    const WorkerPool pool(5);
    EXPECT_EQ(thread_count_of_process(), before + 5);
  }
  EXPECT_TRUE(wait_until([&] { return thread_count_of_process() == before; }))
      << thread_count_of_process() << " threads, " << before << " before the pool";
}

// Whether pool threads are to have descriptor tables of their own here: the
// build asks for them, and the kernel lets a thread move to one.
bool pool_threads_have_own_tables() {
  if (!kPoolThreadsOwnDescriptorTables) return false;
  bool moved = false;
  std::thread([&] {
    moved = ::syscall(SYS_close_range, 0U, ~0U, CLOSE_RANGE_UNSHARE) == 0;
  }).join();
  return moved;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A descriptor open in the process before the pool was made is not kept alive
// by a pool thread: once the process closes a pipe's write end, the read end
// sees its end. Where the kernel allows it, a pool thread has a table of its
// own, with the process's standard error and nothing else of the process's;
// nor does the process see the thread's descriptors.
TEST(WorkerPool, ThreadsKeepNoDescriptorOfTheProcess) {
  const testing::ScratchDirectory dir;
  const std::string file = dir.write("own.txt", "x");
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  WorkerPool pool(1);
  bool thread_saw_write_end = true;
  bool thread_saw_stdin_or_stdout = true;
  struct stat thread_stderr {};
  int opened = -1;
  struct stat opened_file {};
  auto look = [&] {
    thread_saw_write_end = ::fcntl(ends[1], F_GETFD) != -1;
    thread_saw_stdin_or_stdout = ::fcntl(0, F_GETFD) != -1 || ::fcntl(1, F_GETFD) != -1;
    if (::fstat(2, &thread_stderr) != 0) thread_stderr = {};
    opened = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened >= 0 && ::fstat(opened, &opened_file) != 0) opened = -1;
  };
  within(seconds(60), [&] { pool.run_and_wait(task_of(look)); });
  ASSERT_GE(opened, 0);
  struct stat in_process {};
  const bool process_has_it =
      ::fstat(opened, &in_process) == 0 && same_file(in_process, opened_file);
  EXPECT_EQ(thread_saw_write_end, process_has_it);
  EXPECT_EQ(process_has_it, !pool_threads_have_own_tables());
  if (process_has_it) {
    ::close(opened);
  } else {
    EXPECT_FALSE(thread_saw_stdin_or_stdout);
    struct stat process_stderr {};
    ASSERT_EQ(::fstat(2, &process_stderr), 0);
    EXPECT_TRUE(same_file(thread_stderr, process_stderr));
  }

  ::close(ends[1]);
  pollfd read_end{ends[0], POLLIN, 0};
  EXPECT_EQ(::poll(&read_end, 1, 10000), 1) << "the write end is still open somewhere";
  char byte;
  EXPECT_EQ(::read(ends[0], &byte, 1), 0);
  ::close(ends[0]);
}

TEST(WorkerPool, RunAndWaitRunsTheTaskOnAPoolThread) {
  WorkerPool pool(3);
  within(seconds(60), [&] {
    for (int round = 0; round < 50; ++round) {
      std::thread::id ran_on;
      int written = 0;
      auto task = [&] {
        ran_on = std::this_thread::get_id();
        written = round + 1;
      };
      pool.run_and_wait(task_of(task));
      EXPECT_NE(ran_on, std::this_thread::get_id());
      EXPECT_EQ(written, round + 1);
    }
  });
}

TEST(WorkerPool, EachOperationOnTheWrongSideIsAFault) {
  WorkerPool pool(2);
  auto nothing = [] {};
  EXPECT_THROW(WorkerPool::run_pair(task_of(nothing), task_of(nothing)), Fault);
  bool faulted = false;
  auto nested = [&] {
    try {
      pool.run_and_wait(task_of(nothing));
    } catch (const Fault&) {
      faulted = true;
    }
  };
  within(seconds(60), [&] { pool.run_and_wait(task_of(nested)); });
  EXPECT_TRUE(faulted);
}

// With one thread nobody can take the second half: it runs after the first, on
// the same thread.
TEST(WorkerPool, PairOnOneThreadRunsInOrder) {
  WorkerPool pool(1);
  std::vector<std::pair<char, std::thread::id>> ran;
  auto first = [&] { ran.emplace_back('1', std::this_thread::get_id()); };
  auto second = [&] { ran.emplace_back('2', std::this_thread::get_id()); };
  auto pair = [&] { WorkerPool::run_pair(task_of(first), task_of(second)); };
  within(seconds(60), [&] { pool.run_and_wait(task_of(pair)); });
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0].first, '1');
  EXPECT_EQ(ran[1].first, '2');
  EXPECT_EQ(ran[0].second, ran[1].second);
}

// What the two halves of a pair saw when the first returned only once another
// thread had taken the second up and begun it.
struct TakenPair {
  bool first_saw_second = false;
  std::thread::id first_thread;
  std::thread::id second_thread;
};

// Runs such a pair on `pool`; after it has begun, the second half runs `rest`.
template <class Rest>
TakenPair run_taken_pair(WorkerPool& pool, Rest&& rest) {
  TakenPair seen;
  std::atomic<bool> second_begun{false};
  auto first = [&] {
    seen.first_thread = std::this_thread::get_id();
    seen.first_saw_second = wait_for(second_begun);
  };
  auto second = [&] {
    seen.second_thread = std::this_thread::get_id();
    second_begun.store(true);
    rest();
  };
  auto pair = [&] { WorkerPool::run_pair(task_of(first), task_of(second)); };
  within(seconds(60), [&] { pool.run_and_wait(task_of(pair)); });
  return seen;
}

// The second half is offered while the first runs: an idle thread takes it up
// (the first half waits for that). Meanwhile the taker offers a half of its
// own and waits for it to run elsewhere: only the first thread, which has
// ended its half and waits for the second, can run it, so it must help.
TEST(WorkerPool, AWaitingThreadRunsOfferedWork) {
  WorkerPool pool(2);
  std::atomic<bool> inner_done{false};
  bool taker_saw_inner = false;
  std::thread::id inner_thread;
  auto inner_wait = [&] { taker_saw_inner = wait_for(inner_done); };
  auto inner = [&] {
    inner_thread = std::this_thread::get_id();
    inner_done.store(true);
  };
  const TakenPair seen =
      run_taken_pair(pool, [&] { WorkerPool::run_pair(task_of(inner_wait), task_of(inner)); });
  EXPECT_TRUE(seen.first_saw_second);
  EXPECT_TRUE(taker_saw_inner);
  EXPECT_NE(seen.first_thread, seen.second_thread);
  EXPECT_EQ(inner_thread, seen.first_thread);
}

// The first half returns just after the second was taken up, so the first
// thread waits for the second: it waits awake for a while, then sleeps. The
// pair ends whether the second half ends soon after, about when the thread
// stops waiting awake, or long after.
TEST(WorkerPool, PairEndsWhenItsTakenHalfEnds) {
  WorkerPool pool(2);
  const std::chrono::microseconds lengths[] = {std::chrono::microseconds(0), kPairAwakeWait / 2,
                                               kPairAwakeWait, kPairAwakeWait * 3 / 2,
                                               kPairAwakeWait * 10};
  for (const std::chrono::microseconds length : lengths) {
    for (int round = 0; round < 20; ++round) {
      std::atomic<bool> second_ended{false};
      const TakenPair seen = run_taken_pair(pool, [&] {
        std::this_thread::sleep_for(length);
        second_ended.store(true);
      });
      EXPECT_TRUE(second_ended) << length.count() << " us";
      EXPECT_TRUE(seen.first_saw_second) << length.count() << " us";
      EXPECT_NE(seen.first_thread, seen.second_thread) << length.count() << " us";
    }
  }
}

// Deep trees of pairs from several outside threads at once, on pools smaller
// than the number of waiting pairs: every leaf runs once, and nothing deadlocks.
class PairTree {
 public:
  explicit PairTree(int depth) : depth_(depth) {}

  void run() { run_node(depth_); }
  std::size_t leaves() const { return leaves_.load(); }
  std::set<std::thread::id> threads() const {
    const std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  void run_node(int depth) {
    if (depth == 0) {
      if (leaves_.fetch_add(1) % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
      const std::lock_guard lock(mutex_);
      threads_.insert(std::this_thread::get_id());
      return;
    }
    auto left = [&] { run_node(depth - 1); };
    auto right = [&] { run_node(depth - 1); };
    WorkerPool::run_pair(task_of(left), task_of(right));
  }

  const int depth_;
  std::atomic<std::size_t> leaves_{0};
  mutable std::mutex mutex_;
  std::set<std::thread::id> threads_;
};

TEST(WorkerPool, NestedPairsFromManyCallersEnd) {
  for (std::size_t threads : {1u, 2u, 3u, 8u}) {
    WorkerPool pool(threads);
    constexpr int kDepth = 10;
    std::deque<PairTree> trees;
    for (int i = 0; i < 4; ++i) trees.emplace_back(kDepth);
    within(seconds(120), [&] {
      std::vector<std::thread> callers;
      for (PairTree& tree : trees) {
        callers.emplace_back([&pool, &tree] {
          auto whole = [&tree] { tree.run(); };
          for (int round = 0; round < 5; ++round) pool.run_and_wait(task_of(whole));
        });
      }
      for (std::thread& caller : callers) caller.join();
    });
    std::set<std::thread::id> used;
    for (const PairTree& tree : trees) {
      EXPECT_EQ(tree.leaves(), 5u << kDepth) << threads << " threads";
      const std::set<std::thread::id> ran = tree.threads();
      used.insert(ran.begin(), ran.end());
    }
    EXPECT_LE(used.size(), threads);
  }
}

}  // namespace
}  // namespace pellomantix
