// Backward extension of chunk spans so that consecutive chunks share text.
#pragma once

#include <cstdint>
#include <vector>

#include "base/types.h"

namespace pellomantix {

// Moves the start of every span after the first back by up to `overlap` tokens,
// never before the previous span's start as given; ends are kept. `tokens` are
// the whole text's token spans. Returns a new list; `spans` is not changed.
SpanList apply_overlap(const SpanList& spans, const SpanList& tokens, std::uint64_t overlap);

}  // namespace pellomantix
