// The "fixed" strategy: runs of `budget` consecutive tokens.
#pragma once

#include <cstdint>
#include <vector>

#include "chunker/types.h"

namespace pellomantix {

// Chunk spans for the whole-text token list; `budget` is at least 1.
std::vector<Span> fixed_chunk_spans(const std::vector<Span>& tokens, std::uint64_t budget);

// Cuts `tokens` into groups of `budget` and appends each group's span, shifted by `shift`.
void append_token_groups(const std::vector<Span>& tokens, std::uint64_t budget, std::size_t shift,
                         std::vector<Span>& out);

}  // namespace pellomantix
