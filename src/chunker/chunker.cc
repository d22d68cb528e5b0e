#include "chunker/chunker.h"

#include <algorithm>
#include <string>

#include "chunker/byte_to_char.h"
#include "chunker/tokens.h"
#include "overlap/overlap.h"
#include "strategies/fixed.h"
#include "strategies/sentence.h"

namespace pellomantix {
namespace {

// The offsets are converted a group of spans at a time, so that the searches
// of a group overlap their reads of a large table.
ChunkRecords make_records(std::string_view text, const SpanList& spans, const ByteToChar& offsets) {
  ChunkRecords records;
  records.reserve(spans.size());
  constexpr std::size_t kGroup = 8;
  for (std::size_t first = 0; first < spans.size(); first += kGroup) {
    const std::size_t count = std::min(kGroup, spans.size() - first);
    std::uint64_t bytes[2 * kGroup];
    std::uint64_t chars[2 * kGroup];
    for (std::size_t k = 0; k < count; ++k) {
      const Span span = spans[first + k];
      if (span.start >= span.end || span.end > text.size()) raise_fault("chunk span out of range");
      bytes[2 * k] = span.start;
      bytes[2 * k + 1] = span.end;
    }
    offsets.char_offsets(bytes, chars, 2 * count);
    for (std::size_t k = 0; k < count; ++k) {
      const Span span = spans[first + k];
      records.push_back(ChunkRecord{std::string(text.substr(span.start, span.end - span.start)),
                                    chars[2 * k], chars[2 * k + 1], first + k});
    }
  }
  return records;
}

SpanList chunk_spans(std::string_view text, std::uint64_t budget, std::uint64_t overlap,
                     bool fixed) {
  const SpanList tokens = (overlap > 0 || fixed) ? token_spans(text) : SpanList{};
  SpanList spans = fixed ? fixed_chunk_spans(tokens, budget) : sentence_chunk_spans(text, budget);
  if (overlap > 0) spans = apply_overlap(spans, tokens, overlap);
  return spans;
}

}  // namespace

std::optional<ChunkError> check_budget(std::uint64_t max_tokens, std::uint64_t overlap) {
  if (max_tokens == 0) return value_error("max_tokens must be greater than 0");
  if (overlap >= max_tokens) return value_error("overlap must be smaller than max_tokens");
  return std::nullopt;
}

Result<ChunkRecords> chunk_text(std::string_view text, std::uint64_t max_tokens,
                                std::uint64_t overlap, std::string_view strategy) {
  if (std::optional<ChunkError> error = check_budget(max_tokens, overlap)) return *std::move(error);
  const std::uint64_t budget = max_tokens - overlap;
  const bool fixed = strategy == kFixedStrategy;
  if (!fixed && strategy != kSentenceStrategy) {
    return value_error("unknown strategy '" + std::string(strategy) +
                       "'; supported strategies are 'fixed' and 'sentence'");
  }
  // The token or sentence list is dropped before the character table is made,
  // which then reuses its pages; what the table does not take (all of it, for
  // an ASCII text) is given back before the records are made.
  ScratchBlockReuse reuse;
  const SpanList spans = chunk_spans(text, budget, overlap, fixed);
  const ByteToChar offsets = ByteToChar::from_text(text);
  reuse.close();
  return make_records(text, spans, offsets);
}

}  // namespace pellomantix
