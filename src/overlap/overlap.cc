#include "overlap/overlap.h"

#include <algorithm>

namespace pellomantix {
namespace {

// The number of tokens that begin strictly before byte `offset`.
std::size_t tokens_before(const SpanList& tokens, std::size_t offset) {
  const auto it =
      std::lower_bound(tokens.begin(), tokens.end(), offset,
                       [](const Span& token, std::size_t at) { return token.start < at; });
  return static_cast<std::size_t>(it - tokens.begin());
}

// Where a chunk starts that may reach back over no token. When it begins inside a
// token (a sentence boundary can cut one), it keeps its own start: moving forward
// to the next token would drop text from every chunk, and that token may lie past
// the chunk's end or not exist. Otherwise it starts at its first token.
std::size_t start_without_reach(const Span& chunk, const SpanList& tokens, std::size_t h) {
  const bool inside_token = h > 0 && tokens[h - 1].end > chunk.start;
  if (inside_token) return chunk.start;
  if (h >= tokens.size() || tokens[h].start >= chunk.end) raise_fault("chunk span holds no token");
  return tokens[h].start;
}

}  // namespace

SpanList apply_overlap(const SpanList& spans, const SpanList& tokens, std::uint64_t overlap) {
  SpanList extended;
  extended.reserve(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i == 0) {
      extended.push_back(spans[0]);
      continue;
    }
    const std::size_t h = tokens_before(tokens, spans[i].start);
    const std::size_t o = tokens_before(tokens, spans[i - 1].start);
    const std::uint64_t t = h > o ? h - o : 0;
    const std::uint64_t back = std::min(t, overlap);
    const std::size_t start =
        back > 0 ? tokens[h - back].start : start_without_reach(spans[i], tokens, h);
    extended.push_back(Span{start, spans[i].end});
  }
  return extended;
}

}  // namespace pellomantix
