#include "readers/markdown.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/block_masks.h"
#include "base/cpu.h"
#include "base/utf8.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace pellomantix {
namespace {

constexpr std::size_t kMaxHeadingLevel = 6;

std::string_view skip_leading_whitespace(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const Decoded decoded = decode_utf8(text, at);
    if (!is_unicode_whitespace(decoded.code_point)) break;
    at += decoded.length;
  }
  return text.substr(at);
}

}  // namespace

namespace detail {
namespace {

// The pattern's mask from the masks of the bytes equal to `first`, of those
// whose next byte equals `second` (for a pair) or that equal it, and of those
// that are whitespace or not ASCII.
template <Match kMatch>
std::uint64_t combine(std::uint64_t firsts, std::uint64_t seconds, std::uint64_t open) {
  if constexpr (kMatch == Match::pair) {
    return firsts & seconds;
  } else {
    return (firsts & ((open << 1) | 1)) | seconds;
  }
}

// The first of `blocks` blocks that `mask_of` finds a match in, its mask in `mask`.
template <class MaskOf>
std::size_t first_matching_block(std::size_t blocks, std::uint64_t& mask, MaskOf&& mask_of) {
  for (std::size_t k = 0; k < blocks; ++k) {
    mask = mask_of(k);
    if (mask != 0) return k;
  }
  mask = 0;
  return blocks;
}

#if defined(__SSE2__)
// The x86-64 baseline: SSE2, 16 bytes at a time.
template <Match kMatch>
std::uint64_t block_mask_baseline(const char* p, __m128i first, __m128i second) {
  std::uint64_t firsts = 0;
  std::uint64_t seconds = 0;
  std::uint64_t open = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    firsts |= mask_bits(_mm_cmpeq_epi8(v, first), k);
    if constexpr (kMatch == Match::pair) {
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
      seconds |= mask_bits(_mm_cmpeq_epi8(next, second), k);
    } else {
      seconds |= mask_bits(_mm_cmpeq_epi8(v, second), k);
      // Whitespace, or a byte whose high bit marks it as not ASCII.
      open |= mask_bits(_mm_or_si128(ascii_whitespace_bytes(v), v), k);
    }
  }
  return combine<kMatch>(firsts, seconds, open);
}

template <Match kMatch>
std::size_t scan_baseline(const char* p, std::size_t blocks, BytePattern pattern,
                          std::uint64_t& mask) {
  const __m128i first = _mm_set1_epi8(pattern.first);
  const __m128i second = _mm_set1_epi8(pattern.second);
  return first_matching_block(blocks, mask, [&](std::size_t k) {
    return block_mask_baseline<kMatch>(p + 64 * k, first, second);
  });
}
#else
template <Match kMatch>
std::size_t scan_baseline(const char* p, std::size_t blocks, BytePattern pattern,
                          std::uint64_t& mask) {
  return first_matching_block(blocks, mask, [&](std::size_t block) {
    const char* b = p + 64 * block;
    std::uint64_t firsts = 0;
    std::uint64_t seconds = 0;
    std::uint64_t open = 0;
    for (unsigned k = 0; k < 64; ++k) {
      const auto byte = static_cast<unsigned char>(b[k]);
      firsts |= std::uint64_t{b[k] == pattern.first} << k;
      seconds |= std::uint64_t{b[k + (kMatch == Match::pair ? 1 : 0)] == pattern.second} << k;
      open |= std::uint64_t{byte == 0x20 || byte - 0x09u <= 0x04u || byte >= 0x80} << k;
    }
    return combine<kMatch>(firsts, seconds, open);
  });
}
#endif

std::size_t block_scan_baseline(const char* p, std::size_t blocks, BytePattern pattern,
                                std::uint64_t& mask) {
  return pattern.match == Match::pair ? scan_baseline<Match::pair>(p, blocks, pattern, mask)
                                      : scan_baseline<Match::line_mark>(p, blocks, pattern, mask);
}

#if defined(PELLOMANTIX_AVX2_BLOCKS)
// The same 32 bytes at a time, compiled for AVX2 alone and chosen at run time,
// so the module still runs on any x86-64.

template <Match kMatch>
__attribute__((target("avx2"))) std::uint64_t block_mask_avx2(const char* p, __m256i first,
                                                              __m256i second) {
  std::uint64_t firsts = 0;
  std::uint64_t seconds = 0;
  std::uint64_t open = 0;
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    firsts |= mask_bits_avx2(_mm256_cmpeq_epi8(v, first), k);
    if constexpr (kMatch == Match::pair) {
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k + 1));
      seconds |= mask_bits_avx2(_mm256_cmpeq_epi8(next, second), k);
    } else {
      seconds |= mask_bits_avx2(_mm256_cmpeq_epi8(v, second), k);
      open |= mask_bits_avx2(_mm256_or_si256(ascii_whitespace_bytes_avx2(v), v), k);
    }
  }
  return combine<kMatch>(firsts, seconds, open);
}

template <Match kMatch>
__attribute__((target("avx2"))) std::size_t scan_avx2(const char* p, std::size_t blocks,
                                                      BytePattern pattern, std::uint64_t& mask) {
  const __m256i first = _mm256_set1_epi8(pattern.first);
  const __m256i second = _mm256_set1_epi8(pattern.second);
  for (std::size_t k = 0; k < blocks; ++k) {
    mask = block_mask_avx2<kMatch>(p + 64 * k, first, second);
    if (mask != 0) return k;
  }
  mask = 0;
  return blocks;
}

std::size_t block_scan_avx2(const char* p, std::size_t blocks, BytePattern pattern,
                            std::uint64_t& mask) {
  return pattern.match == Match::pair ? scan_avx2<Match::pair>(p, blocks, pattern, mask)
                                      : scan_avx2<Match::line_mark>(p, blocks, pattern, mask);
}
#endif

}  // namespace

std::vector<BlockScanner> runnable_block_scanners() {
  return runnable_forms<BlockScanner>(PELLOMANTIX_AVX2_FORM(block_scan_avx2), block_scan_baseline);
}

}  // namespace detail

namespace {

// Chosen once, when the library is loaded.
const detail::BlockScanner chosen_scanner = detail::runnable_block_scanners().front();

// The first match of a pattern at or after a position, for positions that never
// decrease. The mask of the block of the last answer is kept, so all queries
// together scan the text once, and one that lands in that block costs no search.
class PatternFinder {
 public:
  PatternFinder(std::string_view text, detail::BytePattern pattern)
      : text_(text), pattern_(pattern) {
    seek(0);
  }

  std::size_t at_or_after(std::size_t from) {
    if (from >= text_.size()) return std::string_view::npos;
    if (from > base_ && from - base_ >= 64) seek(from - from % 64);
    while (base_ < text_.size()) {
      const std::uint64_t mask =
          from > base_ ? mask_ & (~std::uint64_t{0} << (from - base_)) : mask_;
      if (mask != 0) return base_ + static_cast<unsigned>(std::countr_zero(mask));
      seek(base_ + 64);
    }
    return std::string_view::npos;
  }

 private:
  // Moves to the first block from `start` (a multiple of 64) on that holds a
  // match, or to the last block, or past the end. A block is read with the byte
  // after it, so the last one, full or not, is read from a copy padded with zero
  // bytes, which no pattern of the reader matches.
  void seek(std::size_t start) {
    const std::size_t n = text_.size();
    if (start < n && n - start > 64) {
      const std::size_t blocks = (n - start - 1) / 64;
      const std::size_t found = chosen_scanner(text_.data() + start, blocks, pattern_, mask_);
      base_ = start + 64 * found;
      if (found < blocks) return;
    } else {
      base_ = start;
    }
    mask_ = 0;
    if (base_ >= n) return;
    char tail[65] = {};
    std::memcpy(tail, text_.data() + base_, n - base_);
    chosen_scanner(tail, 1, pattern_, mask_);
  }

  std::string_view text_;
  detail::BytePattern pattern_;
  std::size_t base_ = 0;
  std::uint64_t mask_ = 0;
};

// The first `byte` at or after a position, for positions that never decrease.
// The last answer is kept until the queries pass it, so all queries together
// scan the text once.
class ByteFinder {
 public:
  ByteFinder(std::string_view text, char byte)
      : text_(text), byte_(byte), found_(text.find(byte)) {}

  std::size_t at_or_after(std::size_t from) {
    if (found_ != std::string_view::npos && found_ < from) found_ = text_.find(byte_, from);
    return found_;
  }

 private:
  std::string_view text_;
  char byte_;
  std::size_t found_;
};

// The start of the line of the '#' at `hash`, unless a byte before it on that
// line is plainly no whitespace, in which case that '#' begins no heading. The
// rest is left to strip_heading.
std::optional<std::size_t> heading_line_start(std::string_view text, std::size_t hash) {
  std::size_t start = hash;
  while (start > 0 && text[start - 1] != '\n') {
    const auto byte = static_cast<unsigned char>(text[start - 1]);
    if (byte >= 0x80) {
      const std::size_t feed = text.rfind('\n', start - 1);
      return feed == std::string_view::npos ? 0 : feed + 1;
    }
    if (!is_unicode_whitespace(byte)) return std::nullopt;
    --start;
  }
  return start;
}

// Calls on_cut(start, end), in text order, for every byte range that cutting
// `text` into lines, putting each line through strip_heading and joining the
// lines with single line feeds leaves out: the carriage return right before
// each line feed, the text's last line feed (a last line counts only when it is
// not empty) and the prefix that strip_heading drops from a line. Only a line
// that holds a '#' can lose a prefix, so only those lines are looked at; most
// '#' stand inside a line (in a link target, say) right after a byte that is
// plainly no whitespace, and the one search for '#' and carriage returns,
// which scans the text once, passes over those.
template <class OnCut>
void for_each_cut(std::string_view text, OnCut&& on_cut) {
  PatternFinder marks(text, {'#', '\r', detail::Match::line_mark});
  std::size_t from = 0;
  while (true) {
    const std::size_t h = marks.at_or_after(from);
    if (h == std::string_view::npos) break;
    if (text[h] == '\r') {
      if (h + 1 < text.size() && text[h + 1] == '\n') on_cut(h, h + 1);
      from = h + 1;
      continue;
    }
    const std::optional<std::size_t> start = heading_line_start(text, h);
    if (!start) {
      from = h + 1;
      continue;
    }
    const std::size_t feed = std::min(text.find('\n', h), text.size());
    const bool crlf = feed < text.size() && text[feed - 1] == '\r';
    const std::string_view line = text.substr(*start, feed - (crlf ? 1 : 0) - *start);
    const std::size_t dropped = line.size() - strip_heading(line).size();
    if (dropped > 0) on_cut(*start, *start + dropped);
    // The carriage return that ends the line is cut on its own turn.
    from = *start + line.size();
  }
  if (text.ends_with('\n')) on_cut(text.size() - 1, text.size());
}

// Every line through strip_heading, joined by single line feeds: the text
// without the cuts of for_each_cut. The cuts are noted and their length summed
// first, so that the text is searched once and the result filled in one
// allocation.
std::string strip_headings(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  std::size_t cut = 0;
  for_each_cut(text, [&](std::size_t start, std::size_t end) {
    cuts.emplace_back(start, end);
    cut += end - start;
  });
  std::string out;
  out.reserve(text.size() - cut);
  std::size_t kept = 0;
  for (const auto& [start, end] : cuts) {
    out.append(text, kept, start - kept);
    kept = end;
  }
  out.append(text, kept);
  return out;
}

// strip_paired_marker's rewrite of `text`, which is given back itself, without
// a copy, when it holds no complete pair.
std::string without_pairs(std::string&& text, std::string_view marker);

}  // namespace

Result<ReaderOutput> MarkdownReader::read(std::string_view text) const {
  const std::string underlined = without_pairs(without_pairs(strip_headings(text), "**"), "__");
  return ReaderOutput{strip_links(underlined)};
}

std::string_view strip_heading(std::string_view line) {
  const std::string_view trimmed = skip_leading_whitespace(line);
  if (trimmed.empty()) return line;
  const std::size_t hashes = std::min(trimmed.find_first_not_of('#'), trimmed.size());
  if (hashes == 0 || hashes > kMaxHeadingLevel) return line;
  return skip_leading_whitespace(trimmed.substr(hashes));
}

namespace {

// The text without the pairs of `marker` from the first, which opens at `open`
// and closes at `close`.
std::string remove_pairs(std::string_view text, std::string_view marker, PatternFinder& markers,
                         std::size_t open, std::size_t close) {
  std::string out;
  out.reserve(text.size());
  std::size_t rest = 0;
  while (close != std::string_view::npos) {
    out.append(text, rest, open - rest);
    out.append(text, open + marker.size(), close - open - marker.size());
    rest = close + marker.size();
    open = markers.at_or_after(rest);
    if (open == std::string_view::npos) break;
    close = markers.at_or_after(open + marker.size());
  }
  out.append(text, rest);
  return out;
}

// Calls on_pair(markers, open, close) with the first complete pair of `marker`
// in `text`, or gives back unchanged() when there is none. Single '*' and '_'
// are common (in identifiers, say), so the search is for both bytes at once.
template <class OnPair, class Unchanged>
std::string rewrite_pairs(std::string_view text, std::string_view marker, OnPair&& on_pair,
                          Unchanged&& unchanged) {
  PatternFinder markers(text, {marker[0], marker[1], detail::Match::pair});
  const std::size_t open = markers.at_or_after(0);
  const std::size_t close =
      open == std::string_view::npos ? open : markers.at_or_after(open + marker.size());
  if (close == std::string_view::npos) return unchanged();
  return on_pair(markers, open, close);
}

std::string without_pairs(std::string&& text, std::string_view marker) {
  return rewrite_pairs(
      text, marker,
      [&](PatternFinder& markers, std::size_t open, std::size_t close) {
        return remove_pairs(text, marker, markers, open, close);
      },
      [&] { return std::move(text); });
}

}  // namespace

std::string strip_paired_marker(std::string_view text, std::string_view marker) {
  return rewrite_pairs(
      text, marker,
      [&](PatternFinder& markers, std::size_t open, std::size_t close) {
        return remove_pairs(text, marker, markers, open, close);
      },
      [&] { return std::string(text); });
}

std::string strip_links(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Both searches only ever move forward: the ']' search starts behind each '[',
  // which moves right, and the ')' search behind the '(' that follows that ']'.
  ByteFinder open_bracket(text, '[');
  ByteFinder close_bracket(text, ']');
  ByteFinder close_paren(text, ')');
  std::size_t rest = 0;
  while (true) {
    const std::size_t open = open_bracket.at_or_after(rest);
    if (open == std::string_view::npos) break;
    const bool image = open > rest && text[open - 1] == '!';
    const std::size_t text_end = close_bracket.at_or_after(open + 1);
    std::size_t target_end = std::string_view::npos;
    if (text_end != std::string_view::npos && text_end + 1 < text.size() &&
        text[text_end + 1] == '(') {
      target_end = close_paren.at_or_after(text_end + 2);
    }
    if (target_end == std::string_view::npos) {
      out.append(text, rest, open + 1 - rest);
      rest = open + 1;
      continue;
    }
    out.append(text, rest, open - rest - (image ? 1 : 0));
    out.append(text, open + 1, text_end - open - 1);
    rest = target_end + 1;
  }
  out.append(text, rest);
  return out;
}

}  // namespace pellomantix
