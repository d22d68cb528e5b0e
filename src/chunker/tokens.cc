#include "chunker/tokens.h"

namespace pellomantix {

std::vector<Span> token_spans(std::string_view text) {
  std::vector<Span> spans;
  // Prose averages well over 4 bytes a token; one early reservation avoids most regrowth.
  spans.reserve(text.size() / 5 + 1);
  for_each_token(text, [&](Span span) { spans.push_back(span); });
  return spans;
}

std::size_t count_tokens(std::string_view text) {
  std::size_t count = 0;
  for_each_token(text, [&](Span) { ++count; });
  return count;
}

}  // namespace pellomantix
