#include "python/batch.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <exception>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "readers/file.h"

namespace pellomantix {
namespace {

// A contiguous run of the path list.
struct Piece {
  std::size_t first = 0;
  std::size_t count = 0;
};

// What a piece yields: its entries in path order as a chain of lists, which
// joining links without moving any entry, and how many entries that chain
// holds; or what its work threw.
struct Outcome {
  std::list<FileChunksList> chain;
  std::size_t entries = 0;
  std::exception_ptr fault;
};

Outcome join(Outcome earlier, Outcome later) {
  if (earlier.fault) return earlier;
  if (later.fault) return later;
  earlier.chain.splice(earlier.chain.end(), later.chain);
  earlier.entries += later.entries;
  return earlier;
}

// The chain's lists were made on every pool thread, in their caches and heaps,
// and each first touch of one from here waits for memory: while one list's
// entries are moved, the next list's entries and the list after it are
// fetched.
FileChunksList flatten(Outcome& outcome) {
  std::list<FileChunksList>& chain = outcome.chain;
  FileChunksList files;
  files.reserve(outcome.entries);
  for (auto part = chain.begin(); part != chain.end(); ++part) {
    if (const auto next = std::next(part); next != chain.end()) {
      __builtin_prefetch(next->data());
      if (const auto after = std::next(next); after != chain.end()) __builtin_prefetch(&*after);
    }
    std::move(part->begin(), part->end(), std::back_inserter(files));
  }
  return files;
}

// How many times pieces may still be halved: enough for about four pieces per
// thread, and one more level for a half that an idle thread takes up.
int initial_divisions(std::size_t threads) { return std::bit_width(threads - 1) + 2; }
constexpr int kDivisionsWhenTaken = 1;

// A callable as a pool task; it must outlive the task.
template <class F>
PoolTask pool_task(F& callable) {
  return {[](void* state) { (*static_cast<F*>(state))(); }, &callable};
}

class Batch {
 public:
  Batch(const std::vector<std::string>& paths, OnError on_error, const FileWork& work)
      : paths_(paths), raise_(on_error == OnError::Raise), work_(work) {}

  // Never throws: whatever the work throws is the outcome's fault.
  Outcome process(Piece piece, int divisions) noexcept {
    try {
      if (raise_ && stop_.load(std::memory_order_relaxed)) return {};
      if (piece.count >= 2 && divisions > 0) return run_pair(piece, divisions - 1);
      Outcome outcome;
      // Moved in: a list made from braces would copy every record.
      outcome.chain.push_back(work_through(piece));
      outcome.entries = outcome.chain.back().size();
      return outcome;
    } catch (...) {
      return {{}, 0, std::current_exception()};
    }
  }

  // The held failure under Raise, taken out after the batch has ended.
  std::optional<ChunkError> take_failure() { return std::move(slot_); }

 private:
  Outcome run_pair(Piece piece, int divisions) {
    const Piece first{piece.first, piece.count / 2};
    const Piece second{piece.first + first.count, piece.count - first.count};
    const std::thread::id offering = std::this_thread::get_id();
    Outcome earlier;
    Outcome later;
    auto run_first = [&]() noexcept { earlier = process(first, divisions); };
    auto run_second = [&]() noexcept {
      const bool taken = std::this_thread::get_id() != offering;
      later = process(second, divisions + (taken ? kDivisionsWhenTaken : 0));
    };
    WorkerPool::run_pair(pool_task(run_first), pool_task(run_second));
    return join(std::move(earlier), std::move(later));
  }

  FileChunksList work_through(Piece piece) {
    FileChunksList files;
    for (std::size_t i = piece.first; i < piece.first + piece.count; ++i) {
      Result<ChunkRecords> result = work_(paths_[i]);
      if (!result.ok()) {
        if (!raise_) continue;
        record_failure(std::move(result).error());
        break;
      }
      // Under Raise a file that ends after the first failure is discarded.
      if (raise_ && stop_.load(std::memory_order_relaxed)) break;
      files.push_back({&paths_[i], std::move(result).value()});
    }
    return files;
  }

  // Never waits: a thread that finds the slot busy drops its failure, since the
  // holder is recording one that came no later.
  void record_failure(ChunkError error) {
    {
      const std::unique_lock lock(slot_mutex_, std::try_to_lock);
      if (lock.owns_lock() && !slot_) slot_ = std::move(error);
    }
    stop_.store(true, std::memory_order_relaxed);
  }

  const std::vector<std::string>& paths_;
  const bool raise_;
  const FileWork& work_;
  std::atomic<bool> stop_{false};
  std::mutex slot_mutex_;
  std::optional<ChunkError> slot_;
};

FileWork chunk_file_work(std::uint64_t max_tokens, std::uint64_t overlap,
                         std::string_view strategy) {
  return [=](const std::string& path) { return chunk_file(path, max_tokens, overlap, strategy); };
}

}  // namespace

Result<FileChunksList> run_file_batch(WorkerPool& pool, const std::vector<std::string>& paths,
                                      OnError on_error, const FileWork& work) {
  Batch batch(paths, on_error, work);
  const Piece whole{0, paths.size()};
  Outcome outcome;
  if (paths.size() < 2) {
    outcome = batch.process(whole, 0);
  } else {
    const int divisions = initial_divisions(pool.thread_count());
    auto run_whole = [&]() noexcept { outcome = batch.process(whole, divisions); };
    pool.run_and_wait(pool_task(run_whole));
  }
  if (outcome.fault) std::rethrow_exception(outcome.fault);
  if (std::optional<ChunkError> failure = batch.take_failure()) return *std::move(failure);
  return flatten(outcome);
}

FileChunksList par_chunk_files_skip(const std::vector<std::string>& paths, std::uint64_t max_tokens,
                                    std::uint64_t overlap, std::string_view strategy) {
  return run_file_batch(process_pool(), paths, OnError::Skip,
                        chunk_file_work(max_tokens, overlap, strategy))
      .value();
}

Result<FileChunksList> par_chunk_files_raise(const std::vector<std::string>& paths,
                                             std::uint64_t max_tokens, std::uint64_t overlap,
                                             std::string_view strategy) {
  return run_file_batch(process_pool(), paths, OnError::Raise,
                        chunk_file_work(max_tokens, overlap, strategy));
}

}  // namespace pellomantix
