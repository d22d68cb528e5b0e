#include "strategies/sentence.h"

#include <algorithm>

#include "base/utf8.h"
#include "chunker/tokens.h"
#include "strategies/fixed.h"
#include "strategies/segmenter.h"

namespace pellomantix {
namespace {

constexpr std::size_t kShortestAbbreviation = 3;
constexpr std::size_t kLongestAbbreviation = 6;

// The length of `text` without its trailing whitespace.
std::size_t trimmed_length(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (!is_unicode_whitespace(last)) break;
      --end;
      continue;
    }
    const std::size_t p = previous_char_start(text, end, 0);
    if (!is_unicode_whitespace(decode_utf8(text, p).code_point)) break;
    end = p;
  }
  return end;
}

// Whether the last word of `segment` (after its trailing whitespace) is an
// abbreviation. Every abbreviation ends in a full stop and is ASCII, so most
// segments are settled by one byte, and no word is scanned past the longest one.
bool ends_with_abbreviation(std::string_view segment) {
  const std::size_t end = trimmed_length(segment);
  if (end < kShortestAbbreviation || segment[end - 1] != '.') return false;
  std::size_t begin = end;
  while (begin > 0 && end - begin <= kLongestAbbreviation) {
    const auto byte = static_cast<unsigned char>(segment[begin - 1]);
    if (byte >= 0x80) {
      // Non-ASCII: whitespace ends the word; anything else makes it no member.
      const std::size_t p = previous_char_start(segment, begin, 0);
      if (is_unicode_whitespace(decode_utf8(segment, p).code_point)) break;
      return false;
    }
    if (is_unicode_whitespace(byte)) break;
    --begin;
  }
  return is_abbreviation(segment.substr(begin, end - begin));
}

std::string_view slice(std::string_view text, Span span) {
  return text.substr(span.start, span.end - span.start);
}

}  // namespace

bool is_abbreviation(std::string_view word) {
  if (word.size() < kShortestAbbreviation || word.size() > kLongestAbbreviation) return false;
  return std::find(ABBREVIATIONS.begin(), ABBREVIATIONS.end(), word) != ABBREVIATIONS.end();
}

SpanList sentence_spans(std::string_view text) {
  SpanList sentences;
  // Text with many line breaks (each ends a segment) averages little more than
  // 16 bytes a sentence; the capacity that stays unused is never touched.
  sentences.reserve(text.size() / 16 + 1);
  bool pending = false;
  std::size_t group_begin = 0;
  for_each_sentence_segment(text, [&](Span segment) {
    if (!pending) group_begin = segment.start;
    pending = ends_with_abbreviation(slice(text, segment));
    if (!pending) sentences.push_back(Span{group_begin, segment.end});
  });
  if (pending) sentences.push_back(Span{group_begin, text.size()});
  return sentences;
}

SpanList sentence_chunk_spans(std::string_view text, std::uint64_t budget) {
  const SpanList sentences = sentence_spans(text);
  SpanList chunks;
  SliceTokenCounter counter(text);
  Span pending{};
  std::uint64_t pending_count = 0;  // above 0 exactly when a chunk is pending
  for (const Span sentence : sentences) {
    const std::uint64_t m = counter.count_to(sentence.end);
    if (m == 0) continue;
    if (m > budget) {
      if (pending_count > 0) chunks.push_back(pending);
      append_token_groups(token_spans(slice(text, sentence)), budget, sentence.start, chunks);
      pending_count = 0;
      continue;
    }
    if (pending_count > 0 && pending_count + m > budget) {
      chunks.push_back(pending);
      pending_count = 0;
    }
    if (pending_count == 0) pending.start = sentence.start;
    pending.end = sentence.end;
    pending_count += m;
  }
  if (pending_count > 0) chunks.push_back(pending);
  return chunks;
}

}  // namespace pellomantix
