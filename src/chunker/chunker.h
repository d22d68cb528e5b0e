// The engine's entry: one text in, chunk records with character offsets out.
// Plain C++; safe to call on any thread, with no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace pellomantix {

inline constexpr std::string_view kFixedStrategy = "fixed";
inline constexpr std::string_view kSentenceStrategy = "sentence";

// The two numeric checks, in order; chunk_files makes them before its batch too.
std::optional<ChunkError> check_budget(std::uint64_t max_tokens, std::uint64_t overlap);

// Splits `text` (borrowed UTF-8) into chunks of at most max_tokens - overlap tokens
// of their own, each reaching back up to `overlap` tokens into the one before.
// Fails with a Value error for a zero max_tokens, an overlap not below it, or a
// strategy other than "fixed" and "sentence".
Result<ChunkRecords> chunk_text(std::string_view text, std::uint64_t max_tokens,
                                std::uint64_t overlap, std::string_view strategy);

}  // namespace pellomantix
