// The parallel file batch of chunk_files: chunk_file for every path of one call,
// on the process-wide worker pool, results in path order. Plain C++ without any
// Python: the caller has released the interpreter lock and blocks until the
// batch has ended, so the inputs it lends stay alive and unchanged meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "python/worker_pool.h"

namespace pellomantix {

// One successful file. `path` points into the caller's path list and is valid
// as long as that list lives; `records` may be empty (a file without tokens).
struct FileChunks {
  const std::string* path = nullptr;
  ChunkRecords records;
};

// Skip leaves failing files out; Raise gives back the first recorded failure
// instead of any result and begins no file after it.
enum class OnError { Skip, Raise };

// What the batch does for one path: chunk_file with the call's settings. It is
// called on several threads at once.
// The files of one batch, in path order.
using FileChunksList = std::vector<FileChunks, ResultAllocator<FileChunks>>;

using FileWork = std::function<Result<ChunkRecords>(const std::string& path)>;

// Runs `work` once for every path on `pool`. With fewer than two paths the
// calling thread does the work itself; otherwise it divides the list once,
// hands that pair to the pool and processes no file. Under Skip: one entry per
// succeeding path, in path order, never an error. Under Raise: one entry per
// path, or the failure that first reached the batch's error slot (first in
// time, not necessarily of the earliest path) and no entries. Anything thrown
// by `work` (a Fault) leaves the other pieces running and is rethrown here
// once every begun piece has ended; of two, the earlier half's wins.
Result<FileChunksList> run_file_batch(WorkerPool& pool, const std::vector<std::string>& paths,
                                      OnError on_error, const FileWork& work);

// chunk_file(path, max_tokens, overlap, strategy) for every path on the
// process-wide pool (made here at the first call, also for no paths), as
// run_file_batch describes; they also fault when that pool cannot be made. The
// arguments are borrowed until the call returns; max_tokens and overlap are
// already checked, the strategy is left to chunk_text for each file.
FileChunksList par_chunk_files_skip(const std::vector<std::string>& paths, std::uint64_t max_tokens,
                                    std::uint64_t overlap, std::string_view strategy);
Result<FileChunksList> par_chunk_files_raise(const std::vector<std::string>& paths,
                                             std::uint64_t max_tokens, std::uint64_t overlap,
                                             std::string_view strategy);

}  // namespace pellomantix
