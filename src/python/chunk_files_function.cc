#include "python/arguments.h"
#include "python/batch.h"
#include "python/chunk_type.h"
#include "python/functions.h"
#include "python/interpreter_lock.h"

#include "base/utf8.h"
#include "chunker/chunker.h"

namespace pellomantix::python {
namespace {

constexpr ArgumentSpec<5> kChunkFilesArguments = {
    "chunk_files", {"paths", "max_tokens", "overlap", "strategy", "on_error"}, 2};

constexpr std::string_view kRaisePolicy = "raise";
constexpr std::string_view kSkipPolicy = "skip";

Result<OnError> policy_named(std::string_view on_error) {
  if (on_error == kSkipPolicy) return OnError::Skip;
  if (on_error == kRaisePolicy) return OnError::Raise;
  return value_error("unknown on_error '" + std::string(on_error) +
                     "'; expected 'raise' or 'skip'");
}

// The whole batch, run with the interpreter lock released; it reads only the
// call's own copies, which outlive it.
Result<FileChunksList> run_batch(OnError policy, const std::vector<std::string>& paths,
                                 std::uint64_t max_tokens, std::uint64_t overlap,
                                 std::string_view strategy) {
  return without_interpreter_lock([&]() -> Result<FileChunksList> {
    if (policy == OnError::Skip) return par_chunk_files_skip(paths, max_tokens, overlap, strategy);
    return par_chunk_files_raise(paths, max_tokens, overlap, strategy);
  });
}

// The Chunk values of all files in path order, `index` and "total_chunks" per
// file; a path that is not UTF-8 has no source_file.
PyResult<ChunkValues> file_chunk_values(FileChunksList files, std::string_view strategy) {
  std::size_t total = 0;
  for (const FileChunks& file : files) total += file.records.size();
  ChunkValues values;
  values.reserve(total);
  for (FileChunks& file : files) {
    const std::optional<std::string_view> source_file =
        is_valid_utf8(*file.path) ? std::optional<std::string_view>(*file.path) : std::nullopt;
    Status made = append_chunk_values(std::move(file.records), source_file, strategy, values);
    if (!made.ok()) return std::move(made).error();
  }
  return values;
}

// Everything up to the Chunk values. The locals end in reverse order: the batch
// result first, then the copies, then the path list that the result points into.
PyResult<ChunkValues> chunk_files_values(PyObject* args, PyObject* kwargs) {
  PyResult<BoundArguments<5>> bound = bind_arguments(kChunkFilesArguments, args, kwargs);
  if (!bound.ok()) return std::move(bound).error();
  const BoundArguments<5>& slot = bound.value();
  PyResult<std::vector<std::string>> paths = path_list_argument(slot[0], "paths");
  if (!paths.ok()) return std::move(paths).error();
  PyResult<ChunkSettings> settings = chunk_settings_arguments(slot[1], slot[2], slot[3]);
  if (!settings.ok()) return std::move(settings).error();
  const ChunkSettings& set = settings.value();
  PyResult<Utf8Text> on_error = text_argument_or(slot[4], kRaisePolicy, "on_error");
  if (!on_error.ok()) return std::move(on_error).error();

  // Checked once for the whole call, before any file is touched.
  Result<OnError> policy = policy_named(on_error.value().view());
  if (!policy.ok()) return std::move(policy).error();
  if (std::optional<ChunkError> error = check_budget(set.max_tokens, set.overlap)) {
    return *std::move(error);
  }

  Result<FileChunksList> files =
      run_batch(policy.value(), paths.value(), set.max_tokens, set.overlap, set.strategy.view());
  if (!files.ok()) return std::move(files).error();
  return file_chunk_values(std::move(files).value(), set.strategy.view());
}

PyResult<Owned> chunk_files_body(PyObject* args, PyObject* kwargs) {
  PyResult<ChunkValues> values = chunk_files_values(args, kwargs);
  if (!values.ok()) return std::move(values).error();
  return chunks_into_list(std::move(values).value());
}

}  // namespace

PyObject* chunk_files_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  return entry_trap([&] { return chunk_files_body(args, kwargs); });
}

}  // namespace pellomantix::python
