// The "sentence" strategy: UAX #29 sentences, joined after common abbreviations,
// packed whole into chunks of at most `budget` tokens.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace pellomantix {

// Words whose full stop does not end a sentence (case-sensitive, whole word).
inline constexpr std::array<std::string_view, 19> ABBREVIATIONS = {
    "Dr.",  "Mr.",  "Ms.",  "Sr.",  "Jr.",  "St.",  "vs.",  "Co.",   "No.",   "Mrs.",
    "etc.", "e.g.", "i.e.", "U.S.", "U.K.", "Inc.", "Ltd.", "Prof.", "U.S.A."};

bool is_abbreviation(std::string_view word);

// Sentences of `text` as byte spans that tile it (empty for the empty text).
SpanList sentence_spans(std::string_view text);

// Chunk spans of the "sentence" strategy; `budget` is at least 1.
SpanList sentence_chunk_spans(std::string_view text, std::uint64_t budget);

}  // namespace pellomantix
