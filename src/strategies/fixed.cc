/*
 * Cuts a token list into runs of `budget` tokens, each giving one span from its first token's
 * start to its last token's end.
 */
#include "strategies/fixed.h"

namespace pellomantix {

void append_token_groups(const SpanList& tokens, std::uint64_t budget, std::size_t shift,
                         SpanList& out) {
  const std::size_t n = tokens.size();
  for (std::size_t first = 0; first < n;) {
    // Comparing what is left keeps a huge budget from overflowing first + budget; 5 tokens with
    // budget 2 give 0-1, 2-3 and 4.
    const std::size_t last = (n - first > budget) ? first + budget - 1 : n - 1;
    out.push_back(Span{tokens[first].start + shift, tokens[last].end + shift});
    first = last + 1;
  }
}

SpanList fixed_chunk_spans(const SpanList& tokens, std::uint64_t budget) {
  SpanList spans;
  const std::size_t n = tokens.size();
  spans.reserve(n / budget + (n % budget != 0));
  append_token_groups(tokens, budget, 0, spans);
  return spans;
}

}  // namespace pellomantix
