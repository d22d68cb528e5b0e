// Backward extension of chunk spans so that consecutive chunks share text.
#pragma once

#include <cstdint>
#include <vector>

#include "chunker/types.h"

namespace pellomantix {

// Moves the start of every span after the first back by up to `overlap` tokens,
// never before the previous span's start as given; ends are kept. `tokens` are
// the whole text's token spans. Returns a new list; `spans` is not changed.
std::vector<Span> apply_overlap(const std::vector<Span>& spans, const std::vector<Span>& tokens,
                                std::uint64_t overlap);

}  // namespace pellomantix
