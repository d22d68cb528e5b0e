// The "fixed" strategy: runs of `budget` consecutive tokens.
#pragma once

#include <cstdint>
#include <vector>

#include "base/types.h"

namespace pellomantix {

// Chunk spans for the whole-text token list; `budget` is at least 1.
SpanList fixed_chunk_spans(const SpanList& tokens, std::uint64_t budget);

// Cuts `tokens` into groups of `budget` and appends each group's span, shifted by `shift`.
void append_token_groups(const SpanList& tokens, std::uint64_t budget, std::size_t shift,
                         SpanList& out);

}  // namespace pellomantix
