// Whitespace tokens: maximal runs of characters outside the White_Space set.
// The unit in which max_tokens and overlap count.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "chunker/types.h"
#include "chunker/utf8.h"

namespace pellomantix {

// Calls on_token(Span) for every token of `text`, in order, in one forward pass.
template <class OnToken>
void for_each_token(std::string_view text, OnToken&& on_token) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Skip whitespace.
    std::size_t start = n;
    while (i < n) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x80) {
        if (!(byte == 0x20 || (byte - 0x09u) <= 0x04u)) {
          start = i;
          break;
        }
        ++i;
      } else {
        const Decoded d = decode_utf8(text, i);
        if (!is_whitespace(d.code_point)) {
          start = i;
          break;
        }
        i += d.length;
      }
    }
    if (start == n) return;
    // Consume the token.
    while (i < n) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x80) {
        if (byte == 0x20 || (byte - 0x09u) <= 0x04u) break;
        ++i;
      } else {
        const Decoded d = decode_utf8(text, i);
        if (is_whitespace(d.code_point)) break;
        i += d.length;
      }
    }
    on_token(Span{start, i});
  }
}

// Spans of all tokens of `text`, relative to `text`.
std::vector<Span> token_spans(std::string_view text);

// The number of tokens of `text`, without building a list.
std::size_t count_tokens(std::string_view text);

}  // namespace pellomantix
