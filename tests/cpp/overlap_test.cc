#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "chunker/chunker.h"
#include "overlap/overlap.h"

namespace pellomantix {
namespace {

TEST(Overlap, CornerCaseStartsStayOrdered) {
  // Chunks that each lie in the tail of one long token: every start stays inside
  // the text, before the chunk's end and not before the previous unextended start.
  const std::string text = "a?b?c?d?e?f g";
  for (std::uint64_t max_tokens = 2; max_tokens <= 4; ++max_tokens) {
    for (std::uint64_t overlap = 1; overlap < max_tokens; ++overlap) {
      Result<ChunkRecords> plain = chunk_text(text, max_tokens - overlap, 0, "sentence");
      Result<ChunkRecords> extended = chunk_text(text, max_tokens, overlap, "sentence");
      ASSERT_TRUE(plain.ok() && extended.ok());
      ASSERT_EQ(plain.value().size(), extended.value().size());
      for (std::size_t i = 0; i < plain.value().size(); ++i) {
        const ChunkRecord& p = plain.value()[i];
        const ChunkRecord& e = extended.value()[i];
        EXPECT_EQ(e.end, p.end);
        EXPECT_LE(e.start, p.start);
        EXPECT_LT(e.start, e.end);
        if (i > 0) {
          EXPECT_GE(e.start, plain.value()[i - 1].start);
        }
        EXPECT_EQ(e.text, text.substr(e.start, e.end - e.start));
      }
    }
  }
}

TEST(Overlap, OneOrNoSpanUnchanged) {
  const SpanList tokens = {{0, 1}, {2, 3}};
  EXPECT_TRUE(apply_overlap({}, tokens, 1).empty());
  EXPECT_EQ(apply_overlap({{2, 3}}, tokens, 1), (SpanList{{2, 3}}));
}

}  // namespace
}  // namespace pellomantix
