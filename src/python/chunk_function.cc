#include "python/arguments.h"
#include "python/chunk_type.h"
#include "python/functions.h"
#include "python/interpreter_lock.h"

#include "chunker/chunker.h"

namespace pellomantix::python {
namespace {

constexpr ArgumentSpec<4> kChunkArguments = {
    "chunk", {"text", "max_tokens", "overlap", "strategy"}, 2};

PyResult<Owned> chunk_body(PyObject* args, PyObject* kwargs) {
  PyResult<BoundArguments<4>> bound = bind_arguments(kChunkArguments, args, kwargs);
  if (!bound.ok()) return std::move(bound).failure();
  const BoundArguments<4>& slot = bound.value();
  PyResult<Utf8Text> text = text_argument(slot[0], "text");
  if (!text.ok()) return std::move(text).failure();
  PyResult<std::uint64_t> max_tokens = unsigned_argument(slot[1], "max_tokens");
  if (!max_tokens.ok()) return std::move(max_tokens).failure();
  PyResult<std::uint64_t> overlap = unsigned_argument_or(slot[2], 0, "overlap");
  if (!overlap.ok()) return std::move(overlap).failure();
  PyResult<Utf8Text> strategy = text_argument_or(slot[3], kFixedStrategy, "strategy");
  if (!strategy.ok()) return std::move(strategy).failure();

  Result<std::vector<ChunkRecord>> records = without_interpreter_lock([&] {
    return chunk_text(text.value().view(), max_tokens.value(), overlap.value(),
                      strategy.value().view());
  });
  if (!records.ok()) return std::move(records).error();
  std::vector<ChunkValue> values;
  values.reserve(records.value().size());
  Status made = append_chunk_values(std::move(records).value(), std::nullopt,
                                    strategy.value().view(), values);
  if (!made.ok()) return std::move(made).failure();
  return chunks_into_list(std::move(values));
}

}  // namespace

PyObject* chunk_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  return entry_trap([&] { return chunk_body(args, kwargs); });
}

}  // namespace pellomantix::python
