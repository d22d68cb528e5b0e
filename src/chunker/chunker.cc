#include "chunker/chunker.h"

#include <string>

#include "chunker/byte_to_char.h"
#include "chunker/tokens.h"
#include "overlap/overlap.h"
#include "strategies/fixed.h"
#include "strategies/sentence.h"

namespace pellomantix {
namespace {

std::vector<ChunkRecord> make_records(std::string_view text, const SpanList& spans) {
  const ByteToChar offsets = ByteToChar::from_text(text);
  std::vector<ChunkRecord> records;
  records.reserve(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span span = spans[i];
    if (span.start >= span.end || span.end > text.size()) raise_fault("chunk span out of range");
    records.push_back(ChunkRecord{std::string(text.substr(span.start, span.end - span.start)),
                                  offsets.char_offset(span.start), offsets.char_offset(span.end),
                                  i});
  }
  return records;
}

}  // namespace

std::optional<ChunkError> check_budget(std::uint64_t max_tokens, std::uint64_t overlap) {
  if (max_tokens == 0) return value_error("max_tokens must be greater than 0");
  if (overlap >= max_tokens) return value_error("overlap must be smaller than max_tokens");
  return std::nullopt;
}

Result<std::vector<ChunkRecord>> chunk_text(std::string_view text, std::uint64_t max_tokens,
                                            std::uint64_t overlap, std::string_view strategy) {
  if (std::optional<ChunkError> error = check_budget(max_tokens, overlap)) return *std::move(error);
  const std::uint64_t budget = max_tokens - overlap;
  const bool fixed = strategy == kFixedStrategy;
  if (!fixed && strategy != kSentenceStrategy) {
    return value_error("unknown strategy '" + std::string(strategy) +
                       "'; supported strategies are 'fixed' and 'sentence'");
  }
  const SpanList tokens = (overlap > 0 || fixed) ? token_spans(text) : SpanList{};
  SpanList spans = fixed ? fixed_chunk_spans(tokens, budget) : sentence_chunk_spans(text, budget);
  if (overlap > 0) spans = apply_overlap(spans, tokens, overlap);
  return make_records(text, spans);
}

}  // namespace pellomantix
