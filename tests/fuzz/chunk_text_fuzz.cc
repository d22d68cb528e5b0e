// Fuzzes chunk_text with both strategies and fuzzed budgets, checking the
// records' invariants and the reach of overlap (against the chunks that the
// same budget gives without it), the token scan, every form of the character
// table's fill and the table against plain renderings of their rules, and the sentence segments
// against ICU's boundaries read straight from the UTF-8 text. Input: 2 bytes of settings (a byte
// from 0xF0 up stands for the largest max_tokens, or the largest overlap below
// it), then the text (made valid UTF-8 first, as every caller guarantees).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "chunker/byte_to_char.h"
#include "chunker/chunker.h"
#include "chunker/tokens.h"
#include "fuzz_support.h"
#include "reference/rules.h"
#include "strategies/segmenter.h"
#include "strategies/sentence.h"

namespace {

using namespace pellomantix;
using fuzz::require;

// Byte-by-byte character starts, to hold the block-wise fills against.
std::vector<std::uint64_t> reference_char_starts(std::string_view text) {
  std::vector<std::uint64_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint64_t max_tokens = data[0] >= 0xF0 ? UINT64_MAX : data[0] % 17;
  const std::uint64_t overlap = data[1] >= 0xF0 && max_tokens > 0 ? max_tokens - 1 : data[1] % 9;
  const std::string text = fuzz::well_formed(fuzz::bytes_of(data + 2, size - 2));
  const SpanList expected_tokens = reference::token_spans(text);
  require(token_spans(text) == expected_tokens);
  // The character table, and its conversions one at a time and in groups.
  const std::vector<std::uint64_t> all_starts = reference_char_starts(text);
  for (const detail::CharStartFill fill : detail::runnable_char_start_fills()) {
    std::vector<std::uint64_t> filled(all_starts.size() + kCharStartSlack);
    filled.resize(fill(text, filled.data()));
    require(filled == all_starts);
  }
  // The table itself is absent for all-ASCII text.
  const ByteToChar offsets = ByteToChar::from_text(text);
  const std::optional<std::vector<std::uint64_t>> expected_starts =
      all_starts.size() == text.size() ? std::nullopt : std::optional(all_starts);
  require(offsets.char_starts().has_value() == expected_starts.has_value());
  if (expected_starts) {
    require(std::equal(offsets.char_starts()->begin(), offsets.char_starts()->end(),
                       expected_starts->begin(), expected_starts->end()));
  }
  std::vector<std::uint64_t> every_offset(text.size() + 1);
  for (std::size_t i = 0; i <= text.size(); ++i) every_offset[i] = i;
  std::vector<std::uint64_t> converted(every_offset.size());
  offsets.char_offsets(every_offset.data(), converted.data(), every_offset.size());
  for (std::size_t i = 0; i <= text.size(); ++i) {
    std::uint64_t below = i;
    if (expected_starts) {
      below = std::lower_bound(expected_starts->begin(), expected_starts->end(), i) -
              expected_starts->begin();
    }
    require(offsets.char_offset(i) == below && converted[i] == below);
  }
  require(SliceTokenCounter(text).count_to(text.size()) == expected_tokens.size());
  // Slices counted as texts of their own, cut at sentence boundaries (which may
  // fall inside a token).
  SliceTokenCounter counter(text);
  for (const Span& sentence : sentence_spans(text)) {
    const std::string_view own =
        std::string_view(text).substr(sentence.start, sentence.end - sentence.start);
    require(counter.count_to(sentence.end) == reference::token_spans(own).size());
  }
  // Windowed segmentation agrees with one pass while every segment is shorter
  // than half a window.
  std::vector<Span> whole;
  std::size_t longest = 0;
  for_each_sentence_segment(text, [&](Span seg) {
    whole.push_back(seg);
    longest = std::max(longest, seg.end - seg.start);
  });
  // ICU gives the empty text the one boundary 0; the segmenter gives it no segment.
  std::vector<std::size_t> boundaries = {0};
  for (const Span& seg : whole) boundaries.push_back(seg.end);
  require(boundaries == reference::icu_utf8_boundaries(text));
  const std::size_t window = 64 + data[0];
  if (2 * longest < window && !text.empty()) {
    SentenceSegmenter windowed(text, window);
    Span seg{};
    for (const Span& expected : whole) require(windowed.next(seg) && seg == expected);
    require(!windowed.next(seg));
  }
  std::u32string chars;                     // character view, to check offsets against
  std::vector<std::uint64_t> token_starts;  // in characters
  for (std::size_t i = 0, t = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    if (t < expected_tokens.size() && expected_tokens[t].start == i) {
      token_starts.push_back(chars.size());
      ++t;
    }
    chars.push_back(d.code_point);
    i += d.length;
  }
  const auto tokens_before = [&](std::uint64_t at) {
    return static_cast<std::size_t>(std::lower_bound(token_starts.begin(), token_starts.end(), at) -
                                    token_starts.begin());
  };
  for (const char* strategy : {"fixed", "sentence"}) {
    Result<ChunkRecords> result = chunk_text(text, max_tokens, overlap, strategy);
    if (max_tokens == 0 || overlap >= max_tokens) {
      require(!result.ok());
      continue;
    }
    require(result.ok());
    const ChunkRecords& records = result.value();
    for (std::size_t i = 0; i < records.size(); ++i) {
      const ChunkRecord& r = records[i];
      require(r.index == i);
      require(r.start < r.end && r.end <= chars.size());
      require(!token_spans(r.text).empty());
      // The record's text is exactly the characters start..end.
      std::u32string own;
      for (std::size_t k = 0; k < r.text.size();) {
        const Decoded d = decode_utf8(r.text, k);
        own.push_back(d.code_point);
        k += d.length;
      }
      require(own == chars.substr(r.start, r.end - r.start));
      if (i > 0) {
        require(r.end > records[i - 1].end);
        require(r.start >= records[i - 1].start);
      }
    }
    if (overlap == 0) continue;
    // The chunks as the strategy made them: same ends; each start reaches back at
    // most `overlap` tokens, never before the previous chunk's own start.
    const Result<ChunkRecords> own = chunk_text(text, max_tokens - overlap, 0, strategy);
    require(own.ok() && own.value().size() == records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const ChunkRecord& mine = own.value()[i];
      require(records[i].end == mine.end);
      if (i == 0) {
        require(records[i].start == mine.start);
        continue;
      }
      require(records[i].start >= own.value()[i - 1].start);
      require(records[i].start > mine.start ||
              tokens_before(mine.start) - tokens_before(records[i].start) <= overlap);
    }
  }
  return 0;
}
