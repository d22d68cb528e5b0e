/*
 * Checks how the pool's size is chosen and how a batch of paths is spread over its threads, put
 * back in path order and ended by errors or faults. Many tests hand run_file_batch a
 * RecordingWork, which notes the thread and path of each call before it succeeds or fails, and
 * then compare those notes with the entries returned. Entries point back into the caller's path
 * vector, so that vector has to outlive the result. The Batch tests run once under each error
 * policy, and the ParChunkFiles tests read real files from a scratch directory.
 */
#include "python/batch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "readers/file.h"
#include "temp_files.h"

namespace pellomantix {
namespace {

using std::chrono::milliseconds;

// The number in a name is the path's index, which some tests read back out of the name or match by
// its last digit.
std::vector<std::string> numbered_paths(std::size_t count) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) paths.push_back("p" + std::to_string(i) + ".txt");
  return paths;
}

// The index of each entry's path in `paths`, checking that it points into it.
std::vector<std::size_t> positions(const FileChunksList& files,
                                   const std::vector<std::string>& paths) {
  std::vector<std::size_t> out;
  for (const FileChunks& file : files) {
    EXPECT_TRUE(file.path >= paths.data() && file.path < paths.data() + paths.size());
    // Subtracting addresses tells apart two entries whose paths have the same text, which a search
    // by value could not.
    out.push_back(static_cast<std::size_t>(file.path - paths.data()));
  }
  return out;
}

// The positions expected when no path is left out, such as 0, 1, 2 for a count of 3.
std::vector<std::size_t> iota(std::size_t count) {
  std::vector<std::size_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = i;
  return out;
}

// A stand-in for chunk_file that records which thread handled which path.
class RecordingWork {
 public:
  // Paths for which `fails` is true give a Value error naming them.
  explicit RecordingWork(std::function<bool(const std::string&)> fails = nullptr,
                         std::function<void(const std::string&)> before = nullptr)
      : fails_(std::move(fails)), before_(std::move(before)) {}

  // The callable holds `this`, so the object must outlive the batch. Pool threads call it at the
  // same time, which is why the notes are taken under the mutex.
  FileWork work() {
    return [this](const std::string& path) -> Result<ChunkRecords> {
      // Runs before the lock is taken, so a hook that sleeps does not hold up other threads. A
      // hook that raises a fault leaves its path out of begun_.
      if (before_) before_(path);
      {
        const std::lock_guard lock(mutex_);
        threads_.insert(std::this_thread::get_id());
        begun_.push_back(path);
      }
      // The path is already noted here, so a failing path still counts as begun. The predicate
      // runs outside the lock and may be called by several threads at once.
      if (fails_ && fails_(path)) return value_error("failed " + path);
      // The record's text is the path itself, which lets a test check that an entry's records
      // belong to its path.
      return ChunkRecords{{path, 0, 1, 0}};
    };
  }

  std::set<std::thread::id> threads() const {
    const std::lock_guard lock(mutex_);
    return threads_;
  }
  // Gives a copy made under the lock, in the order in which the calls took the lock, which with
  // several threads need not be path order.
  std::vector<std::string> begun() const {
    const std::lock_guard lock(mutex_);
    return begun_;
  }

 private:
  std::function<bool(const std::string&)> fails_;
  std::function<void(const std::string&)> before_;
  // Mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  std::set<std::thread::id> threads_;
  std::vector<std::string> begun_;
};

TEST(PoolThreadCount, Setting) {
  struct Case {
    std::optional<std::string_view> setting;
    long online;
    std::size_t threads;
  };
  // A setting counts only when it is all decimal digits and above zero: "007" gives 7, and "64"
  // gives 64 even with 2 processors. Values above 65535, even those too long for an integer, are
  // held to 65535. Anything else falls back to the processor count, itself held between 1 and
  // 65535, so a count of 0 or -1 gives 1.
  const std::vector<Case> cases = {
      {std::nullopt, 8, 8}, {"4", 8, 4},
      {"1", 8, 1},          {"007", 8, 7},
      {"64", 2, 64},        {"65535", 8, 65535},
      {"65536", 8, 65535},  {"99999999999999999999999", 8, 65535},
      {"0", 8, 8},          {"000", 8, 8},
      {"", 8, 8},           {"-3", 8, 8},
      {"+3", 8, 8},         {" 3", 8, 8},
      {"3 ", 8, 8},         {"3.0", 8, 8},
      {"0x10", 8, 8},       {"four", 8, 8},
      {std::nullopt, 0, 1}, {std::nullopt, -1, 1},
      {"0", -1, 1},         {std::nullopt, 100000, 65535},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pool_thread_count(c.setting, c.online), c.threads)
        << "'" << c.setting.value_or("<unset>") << "' with " << c.online << " processors";
  }
}

// The two sizes tried are the nearest ones outside the range, 0 and one above the maximum.
TEST(WorkerPool, SizeOutOfRangeIsAFault) {
  EXPECT_THROW(WorkerPool(0), Fault);
  EXPECT_THROW(WorkerPool(kMaxPoolThreads + 1), Fault);
}

// Behaviour that must be the same whether failing files are skipped or raised.
class Batch : public ::testing::TestWithParam<OnError> {};

// An empty list is a success with no entries, and the work is not called at all.
TEST_P(Batch, EmptyList) {
  WorkerPool pool(2);
  RecordingWork recording;
  Result<FileChunksList> result = run_file_batch(pool, {}, GetParam(), recording.work());
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().empty());
  EXPECT_TRUE(recording.begun().empty());
}

TEST_P(Batch, OnePathRunsOnTheCaller) {
  WorkerPool pool(4);
  RecordingWork recording;
  const std::vector<std::string> paths = {"only.txt"};
  Result<FileChunksList> result = run_file_batch(pool, paths, GetParam(), recording.work());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(positions(result.value(), paths), std::vector<std::size_t>{0});
  EXPECT_EQ(result.value()[0].records[0].text, "only.txt");
  // Comparing whole sets shows that no pool thread took part, although four were there.
  EXPECT_EQ(recording.threads(), std::set<std::thread::id>{std::this_thread::get_id()});
}

// The caller only waits; every file is handled on pool threads, in path order
// also when later paths finish first.
TEST_P(Batch, ManyPathsRunOnThePoolInPathOrder) {
  WorkerPool pool(4);
  // Two is the smallest count that leaves the calling thread; 200 gives each of the four threads
  // far more than one path.
  for (std::size_t count : {2u, 3u, 17u, 200u}) {
    RecordingWork recording(nullptr, [](const std::string& path) {
      // Holding up the first path lets later ones finish before it, so entries listed in order of
      // completion would fail the position check.
      if (path == "p0.txt") std::this_thread::sleep_for(milliseconds(50));
    });
    const std::vector<std::string> paths = numbered_paths(count);
    Result<FileChunksList> result = run_file_batch(pool, paths, GetParam(), recording.work());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(positions(result.value(), paths), iota(count));
    for (const FileChunks& file : result.value()) EXPECT_EQ(file.records[0].text, *file.path);
    EXPECT_EQ(recording.threads().count(std::this_thread::get_id()), 0u) << count << " paths";
    // Only an upper bound, since a quick batch may be done before each pool thread has taken a
    // path.
    EXPECT_LE(recording.threads().size(), pool.thread_count());
    EXPECT_EQ(recording.begun().size(), count);
  }
}

TEST_P(Batch, SamePathTwiceGivesTwoEntries) {
  WorkerPool pool(3);
  RecordingWork recording;
  const std::vector<std::string> paths = {"a.txt", "a.txt", "b.txt"};
  Result<FileChunksList> result = run_file_batch(pool, paths, GetParam(), recording.work());
  ASSERT_TRUE(result.ok());
  // The equal paths keep separate positions 0 and 1, so duplicates are neither merged nor dropped.
  EXPECT_EQ(positions(result.value(), paths), (std::vector<std::size_t>{0, 1, 2}));
}

// A fault in one half waits for the other half, which is not cancelled, and
// reaches the caller as the Fault itself.
TEST_P(Batch, FaultIsCarriedUpAfterTheOtherHalf) {
  WorkerPool pool(2);
  std::atomic<bool> slow_half_done{false};
  const FileWork work = [&](const std::string& path) -> Result<ChunkRecords> {
    if (path == "p0.txt") raise_fault("broken invariant in p0");
    // The fault comes at once while this path is still asleep, so a batch that did not wait would
    // return with the flag still false. The work also refers to locals of this test, which must
    // not go away while it runs.
    std::this_thread::sleep_for(milliseconds(100));
    slow_half_done.store(true);
    return ChunkRecords{};
  };
  const std::vector<std::string> paths = numbered_paths(2);
  try {
    (void)run_file_batch(pool, paths, GetParam(), work);
    ADD_FAILURE() << "no fault";
  } catch (const Fault& fault) {
    EXPECT_STREQ(fault.what(), "broken invariant in p0");
  }
  EXPECT_TRUE(slow_half_done.load());
}

// Every path outside the faulting piece is still processed, and of two faults
// the one in the earlier half wins.
TEST_P(Batch, FaultsDoNotStopOtherPieces) {
  WorkerPool pool(4);
  const std::vector<std::string> paths = numbered_paths(64);
  RecordingWork recording(nullptr, [](const std::string& path) {
    // Of the 64 paths, p10 lies in the first half and p50 in the second, so p10's fault is the one
    // expected. Both are raised in the hook, before the path is noted.
    if (path == "p10.txt") raise_fault("fault in p10");
    if (path == "p50.txt") {
      std::this_thread::sleep_for(milliseconds(20));
      raise_fault("fault in p50");
    }
  });
  try {
    (void)run_file_batch(pool, paths, GetParam(), recording.work());
    ADD_FAILURE() << "no fault";
  } catch (const Fault& fault) {
    EXPECT_STREQ(fault.what(), "fault in p10");
  }
  const std::vector<std::string> begun = recording.begun();
  const std::set<std::string> done(begun.begin(), begun.end());
  // Samples both ends, the two paths on either side of the middle, and the one just before p50.
  for (std::size_t i : {0u, 31u, 32u, 49u, 63u}) {
    EXPECT_EQ(done.count(paths[i]), 1u) << paths[i] << " was not processed";
  }
}

INSTANTIATE_TEST_SUITE_P(BothPolicies, Batch, ::testing::Values(OnError::Skip, OnError::Raise),
                         [](const ::testing::TestParamInfo<OnError>& info) {
                           // Makes the policy, not an index, the last part of each test's name.
                           return info.param == OnError::Skip ? "Skip" : "Raise";
                         });

TEST(BatchSkip, FailingFilesAreLeftOut) {
  WorkerPool pool(4);
  const std::vector<std::string> paths = numbered_paths(40);
  // Matches p3, p13, p23 and p33, the same paths that i % 10 == 3 leaves out of the expected list,
  // so 36 of 40 remain.
  RecordingWork some([](const std::string& path) { return path.ends_with("3.txt"); });
  Result<FileChunksList> result = run_file_batch(pool, paths, OnError::Skip, some.work());
  ASSERT_TRUE(result.ok());
  std::vector<std::size_t> expected;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i % 10 != 3) expected.push_back(i);
  }
  EXPECT_EQ(positions(result.value(), paths), expected);
  // A skipped failure stops nothing: each path is still begun.
  EXPECT_EQ(some.begun().size(), paths.size());

  RecordingWork all([](const std::string&) { return true; });
  result = run_file_batch(pool, paths, OnError::Skip, all.work());
  // Even when each file fails, skipping gives a success with an empty list, not an error.
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().empty());
  EXPECT_EQ(all.begun().size(), paths.size());
}

TEST(BatchRaise, OneFailureAndNoResults) {
  WorkerPool pool(4);
  // The first, a middle and the last path, so the error must come through from wherever it arises.
  for (std::size_t failing : {0u, 17u, 39u}) {
    const std::vector<std::string> paths = numbered_paths(40);
    RecordingWork recording([&](const std::string& path) { return path == paths[failing]; });
    Result<FileChunksList> result = run_file_batch(pool, paths, OnError::Raise, recording.work());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "failed " + paths[failing]);
  }
}

TEST(BatchRaise, ManyFailuresGiveOneOfTheirErrors) {
  WorkerPool pool(8);
  const std::vector<std::string> paths = numbered_paths(200);
  std::set<std::string> messages;
  // Indices 0, 3, 6 and so on up to 198, the same rule as the predicate below.
  for (std::size_t i = 0; i < paths.size(); i += 3) messages.insert("failed " + paths[i]);
  // Which failure is reported depends on thread timing, so any of the expected messages is
  // accepted, and the rounds give different interleavings a chance.
  for (int round = 0; round < 20; ++round) {
    RecordingWork recording(
        [](const std::string& path) { return std::stoul(path.substr(1)) % 3 == 0; });
    Result<FileChunksList> result = run_file_batch(pool, paths, OnError::Raise, recording.work());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(messages.count(result.error().message), 1u) << result.error().message;
  }
}

// With one thread the paths go in order, so the first failing path is held and
// no file after it is begun.
TEST(BatchRaise, OneThreadStopsAtTheFirstFailure) {
  WorkerPool pool(1);
  const std::vector<std::string> paths = numbered_paths(30);
  RecordingWork recording([](const std::string& path) {
    return path == "p11.txt" || path == "p12.txt" || path == "p25.txt";
  });
  Result<FileChunksList> result = run_file_batch(pool, paths, OnError::Raise, recording.work());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "failed p11.txt");
  // Twelve paths, p0 to p11: the failing one is included because it is noted before it fails.
  const std::vector<std::string> expected(paths.begin(), paths.begin() + 12);
  EXPECT_EQ(recording.begun(), expected);
  EXPECT_EQ(recording.threads().size(), 1u);
}

// A fault outranks a failure recorded while it was under way. The failing path
// waits until the faulting one has begun (a path not begun when the first
// failure comes is never begun); the faulting one waits a little for the
// failure when another thread has taken that path up.
TEST(BatchRaise, FaultOutranksAFailure) {
  WorkerPool pool(2);
  const std::vector<std::string> paths = {"faults.txt", "fails.txt"};
  std::atomic<bool> begun{false};
  std::atomic<bool> failed{false};
  const auto wait_for = [](const std::atomic<bool>& flag) {
    // The wait ends after about 200 ms even if the flag is not set, so the test cannot hang when
    // one thread has to take both paths.
    for (int i = 0; i < 100 && !flag.load(); ++i) std::this_thread::sleep_for(milliseconds(2));
  };
  const FileWork work = [&](const std::string& path) -> Result<ChunkRecords> {
    if (path == "fails.txt") {
      wait_for(begun);
      // Set just before the error is returned, so the fault may be raised shortly before or after
      // the failure is recorded. A Fault is expected either way.
      failed.store(true);
      return value_error("failed");
    }
    begun.store(true);
    wait_for(failed);
    raise_fault("fault");
  };
  EXPECT_THROW((void)run_file_batch(pool, paths, OnError::Raise, work), Fault);
}

// The real per-file work on the process-wide pool.
TEST(ParChunkFiles, ReadsFilesInPathOrder) {
  const testing::ScratchDirectory dir;
  std::string large;
  // 250,000 bytes, far more than the other files, so the first path is likely to finish last and
  // any mix-up of the order shows.
  for (int i = 0; i < 50000; ++i) large += "word ";
  const std::vector<std::string> paths = {
      dir.write("large.txt", large),       dir.path("missing.txt"),
      dir.write("b.md", "# B\n**x** y z"), dir.write("bad.pdf", "x"),
      dir.write("empty.txt", ""),
  };
  const FileChunksList skipped = par_chunk_files_skip(paths, 2, 0, "fixed");
  // Positions 1 (missing) and 3 (unsupported extension) drop out. The empty file at 4 is a success
  // with no records, so it keeps its entry.
  EXPECT_EQ(positions(skipped, paths), (std::vector<std::size_t>{0, 2, 4}));
  for (const FileChunks& file : skipped) {
    // The batch must give the same records as a call for that file alone.
    Result<ChunkRecords> alone = chunk_file(*file.path, 2, 0, "fixed");
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(file.records, alone.value()) << *file.path;
  }
  EXPECT_TRUE(skipped.back().records.empty());

  Result<FileChunksList> raised = par_chunk_files_raise(paths, 2, 0, "fixed");
  ASSERT_FALSE(raised.ok());
  const std::string& message = raised.error().message;
  // Two paths fail, and either may be reported first, so both messages are accepted.
  EXPECT_TRUE(message.starts_with("failed to read '" + paths[1] + "'") ||
              message.starts_with("unsupported file extension '.pdf'"))
      << message;

  // A new vector with its own strings, so positions are counted in it and run 0, 1, 2.
  const std::vector<std::string> readable = {paths[0], paths[2], paths[4]};
  Result<FileChunksList> all = par_chunk_files_raise(readable, 2, 0, "fixed");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(positions(all.value(), readable), (std::vector<std::size_t>{0, 1, 2}));
}

// The descriptors in the table that /proc lists in `dir`.
std::set<std::string> descriptors_in(const std::string& dir) {
  // The names are descriptor numbers as text. Reading the directory takes a descriptor too, which
  // shows up when the listed table is the caller's own.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Every file a pool thread opens is closed again, whether it was read or not:
// once the batch is over, a pool thread's own table (where the kernel allows
// it) holds the standard error stream alone.
TEST(ParChunkFiles, PoolThreadsCloseEveryFileTheyOpen) {
  const testing::ScratchDirectory dir;
  std::filesystem::create_directory(dir.path("folder.txt"));
  // The first four fail in different ways: ill-formed UTF-8, a directory with a readable
  // extension, a missing file and an unsupported extension. Only page.md succeeds, which with the
  // 40 small files below makes 41 entries.
  std::vector<std::string> paths = {
      dir.write("bad.txt", "\xff\xfe x"),
      dir.path("folder.txt"),
      dir.path("missing.md"),
      dir.write("bad.pdf", "x"),
      dir.write("page.md", "# A\n[b](c) d"),
  };
  for (int i = 0; i < 40; ++i) paths.push_back(dir.write(std::to_string(i) + ".txt", "a b c"));
  WorkerPool pool(4);
  std::mutex mutex;
  std::set<long> pool_threads;
  FileWork work = [&](const std::string& path) {
    {
      const std::lock_guard lock(mutex);
      // The directories under /proc/self/task are named by kernel thread id, which std::thread::id
      // does not portably give.
      pool_threads.insert(::syscall(SYS_gettid));
    }
    return chunk_file(path, 2, 0, "fixed");
  };
  Result<FileChunksList> result = run_file_batch(pool, paths, OnError::Skip, work);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().size(), 41u);
  // Each listing closes its descriptor when done and the next open takes the lowest free number,
  // so a thread that shares the table lists the same set again. The threads' entries can be read
  // only while the threads exist, so this has to come before the pool is destroyed.
  const std::set<std::string> process_table = descriptors_in("/proc/self/fd");
  for (long tid : pool_threads) {
    const std::set<std::string> table =
        descriptors_in("/proc/self/task/" + std::to_string(tid) + "/fd");
    // A shared table lists the process's own, the listing's among them.
    if (table != process_table) {
      EXPECT_EQ(table, std::set<std::string>{"2"}) << "thread " << tid;
    }
  }
}

// Strategy names are case-sensitive, so "Fixed" is unknown. The mistake shows up as a failure of
// the files: skipping gives an empty list, raising gives the message, and an empty path list
// succeeds because there is no file to fail.
TEST(ParChunkFiles, UnknownStrategy) {
  const testing::ScratchDirectory dir;
  const std::vector<std::string> paths = {dir.write("a.txt", "a b"), dir.write("b.txt", "c")};
  EXPECT_TRUE(par_chunk_files_skip(paths, 5, 0, "Fixed").empty());
  Result<FileChunksList> raised = par_chunk_files_raise(paths, 5, 0, "Fixed");
  ASSERT_FALSE(raised.ok());
  EXPECT_EQ(raised.error().message,
            "unknown strategy 'Fixed'; supported strategies are 'fixed' and 'sentence'");
  EXPECT_TRUE(par_chunk_files_skip({}, 5, 0, "Fixed").empty());
  Result<FileChunksList> none = par_chunk_files_raise({}, 5, 0, "Fixed");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
}

}  // namespace
}  // namespace pellomantix
