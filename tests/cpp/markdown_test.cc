/*
 * Tests the Markdown reader's three rewrites, which drop heading marks, paired "**" or "__"
 * markers, and link targets, both through the whole reader and one by one. Tables fix the expected
 * text of small inputs. Random and repetitive inputs are then compared with slow reference
 * versions written here, which state the rules as plain searches. The block scanners that look for
 * marks 64 bytes at a time are compared with a byte-by-byte rule of their own. The random engines
 * have fixed seeds, so a failing round comes up again on the same standard library.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "readers/file.h"
#include "readers/markdown.h"
#include "temp_files.h"
#include "test_text.h"

namespace pellomantix {
namespace {

using testing::utf8;

std::string markdown(std::string_view text) {
  Result<ReaderOutput> out = MarkdownReader().read(text);
  EXPECT_TRUE(out.ok());
  EXPECT_TRUE(out.ok() && out.value().has_value()) << "the Markdown reader always makes a string";
  // The fallback keeps a failed read from being dereferenced and makes the caller's comparison
  // fail visibly.
  return out.ok() && out.value() ? *out.value() : "<none>";
}

// Owns its strings because some rows are concatenated at run time, and views of those temporaries
// would dangle.
struct Example {
  std::string input;
  std::string output;
};

// Text produced by a rewrite is not searched again by the same rewrite. In "[![img](i.png)](page)"
// the outer bracket pairs with the first "]", so the label is "![img" and the target "i.png"; the
// untouched rest "](page)" follows it. Likewise the first ")" ends a target, which leaves "a)" of
// "[a](b(c))". Headings are handled before markers, so the "#" that "**# x**" uncovers stays.
TEST(MarkdownReader, WorkedExamples) {
  const std::vector<Example> cases = {
      {"# Title\n## Sub  \nplain", "Title\nSub  \nplain"},
      {"####### seven", "####### seven"},
      {"   indented", "   indented"},
      {"\t### x", "x"},
      {"#", ""},
      {"a\r\nb\r\n", "a\nb"},
      {"\n\n", "\n"},
      {"a\rb", "a\rb"},
      {"**bold** and __under__", "bold and under"},
      {"a ** b", "a ** b"},
      {"**a** **b", "a **b"},
      {"__init__.py", "init.py"},
      {"a__b__c", "abc"},
      {"**a\nb**", "a\nb"},
      {"**# x**", "# x"},
      {"[text](target)", "text"},
      {"![alt](pic.png)", "alt"},
      {"! [a](b)", "! a"},
      {"see [x] and [y](z)", "see [x] and y"},
      {"[t] (u)", "[t] (u)"},
      {"[t](u", "[t](u"},
      {"[a][ref]", "[a][ref]"},
      {"[a](b(c))", "a)"},
      {"[a [b](c)", "a [b"},
      {"[a](b\nc) d", "a d"},
      {"[a\nb](c)", "a\nb"},
      {"[![img](i.png)](page)", "![img](page)"},
      {"[**a**](b)", "a"},
  };
  for (const Example& c : cases) EXPECT_EQ(markdown(c.input), c.output) << "'" << c.input << "'";
}

// These rows cover the edges: one to six "#" count as a heading even without a space after them,
// seven do not, and Unicode spaces around the marks are dropped like ASCII ones while trailing
// space stays. Only one carriage return goes with a line feed, so "a\r\r\n" keeps the other.
TEST(MarkdownReader, LinesAndMarkers) {
  const std::string nbsp = utf8(0xA0);
  const std::string ideographic = utf8(0x3000);
  const std::vector<Example> cases = {
      {"", ""},
      {"\n", ""},
      {"a\nb", "a\nb"},
      {"a\nb\n", "a\nb"},
      {"a\r\nb\r", "a\nb\r"},
      {"a\r\r\n", "a\r"},
      {"  \n\t\n", "  \n\t"},
      {"\r\n", ""},
      {"###### six", "six"},
      {"####### seven", "####### seven"},
      {"#tag", "tag"},
      {"# Title #", "Title #"},
      {"# # x", "# x"},
      {ideographic + "#" + nbsp + "x", "x"},
      {nbsp + "##" + ideographic + "\t y " + nbsp, "y " + nbsp},
      {"x # not a heading", "x # not a heading"},
      {"#   ", ""},
      {"*****", "*"},
      {"**a**b**", "ab**"},
      {"***x***", "*x*"},
      {"****", ""},
      {"*a* _b_ snake_case", "*a* _b_ snake_case"},
      {"`**code**` [x](y)", "`code` x"},
      {"**__x__**", "x"},
      {"__**x__**", "x"},
      {"[ref]: target", "[ref]: target"},
      {"[![a](b)", "![a"},
      {"!![a](b)", "!a"},
      {"[x](y)![a](b)", "xa"},
      {"[](x)", ""},
      {"[a]", "[a]"},
      {"[a](", "[a]("},
      {"]()[", "]()["},
      {"caf" + utf8(0xE9) + " [" + utf8(0x1F600) + "](u)",
       "caf" + utf8(0xE9) + " " + utf8(0x1F600)},
  };
  for (const Example& c : cases) EXPECT_EQ(markdown(c.input), c.output) << "'" << c.input << "'";
}

TEST(StripHeading, BorrowsFromTheLine) {
  const std::string line = "  ## heading";
  const std::string_view out = strip_heading(line);
  EXPECT_EQ(out, "heading");
  // Two spaces, two marks and one space are skipped, so the view starts 5 bytes into the same
  // buffer and nothing was copied.
  EXPECT_EQ(out.data(), line.data() + 5);
  const std::string blank = " \t ";
  // A line of nothing but white space comes back whole, not as an empty view at its end.
  EXPECT_EQ(strip_heading(blank).data(), blank.data());
  EXPECT_EQ(strip_heading(blank).size(), blank.size());
}

// The rewrites exactly as they read: every search over the remaining text.
// Deliberately literal (and quadratic on hostile input), as the reference.
std::string reference_paired_marker(std::string_view text, std::string_view marker) {
  std::string out;
  std::string_view rest = text;
  while (true) {
    const std::size_t first = rest.find(marker);
    if (first == std::string_view::npos) break;
    // The second search starts behind the whole first marker, so no character serves twice and
    // "***" holds no pair.
    const std::string_view behind = rest.substr(first + marker.size());
    const std::size_t second = behind.find(marker);
    // A marker without a partner stays: "**a**b**" puts out "a", then finds only one marker in
    // "b**" and appends that as it is, giving "ab**".
    if (second == std::string_view::npos) break;
    out += rest.substr(0, first);
    out += behind.substr(0, second);
    rest = behind.substr(second + marker.size());
  }
  out += rest;
  return out;
}

// Takes the first "[" of the remaining text, the first "]" after it, a "(" directly behind that
// and the first ")" from there. For "![alt](pic.png)" this gives i = 1, j = 3 and k = 12, so "alt"
// is put out and the rest is empty.
std::string reference_links(std::string_view text) {
  std::string out;
  std::string_view rest = text;
  while (true) {
    const std::size_t i = rest.find('[');
    if (i == std::string_view::npos) {
      out += rest;
      return out;
    }
    const bool image = i > 0 && rest[i - 1] == '!';
    const std::string_view after = rest.substr(i + 1);
    const std::size_t j = after.find(']');
    // The length check comes before the index, as "]" may be the last character.
    const bool paren = j != std::string_view::npos && j + 1 < after.size() && after[j + 1] == '(';
    const std::size_t k = paren ? after.find(')', j + 2) : std::string_view::npos;
    if (k == std::string_view::npos) {
      // Only the bracket itself is passed over, so a link further on is still found, as in "see
      // [x] and [y](z)".
      out += rest.substr(0, i + 1);
      rest = after;
      continue;
    }
    // The "!" of an image belongs to the link and is dropped with it.
    out += rest.substr(0, image ? i - 1 : i);
    out += after.substr(0, j);
    // The label has gone to the output and is not searched for links of its own.
    rest = after.substr(k + 1);
  }
}

// Lengths run from 0 to max_length inclusive, and a character repeated in the alphabet is drawn
// more often. The alphabet must not be empty, or its size minus one would wrap around.
std::string random_text(std::mt19937& random, std::string_view alphabet, std::size_t max_length) {
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text(length(random), ' ');
  for (char& c : text) c = alphabet[pick(random)];
  return text;
}

TEST(StripLinks, MatchesTheLiteralRewriteOnRandomText) {
  std::mt19937 random(20261218);
  for (int round = 0; round < 200000; ++round) {
    const std::string text = random_text(random, "[]()!a\n", 24);
    // An assertion rather than an expectation, so that one fault does not print a message for
    // every later round.
    ASSERT_EQ(strip_links(text), reference_links(text)) << "'" << text << "'";
  }
}

// Short texts dense in markers, and texts longer than the searches' 64-byte
// blocks with the markers sparse enough that blocks without any occur (a pair
// split across two blocks, a text whose length is a multiple of 64).
TEST(StripPairedMarker, MatchesTheLiteralRewriteOnRandomText) {
  struct Case {
    unsigned seed;
    std::string_view alphabet;
    std::size_t max_length;
    int rounds;
  };
  // Four of five characters in the first alphabet are marker characters; the second is mostly "a".
  for (const Case c : {Case{1812, "**__a", 24, 100000}, Case{64, "*aaaaaaaaaaaaaa_", 300, 20000}}) {
    std::mt19937 random(c.seed);
    for (int round = 0; round < c.rounds; ++round) {
      const std::string text = random_text(random, c.alphabet, c.max_length);
      for (std::string_view marker : {"**", "__"}) {
        ASSERT_EQ(strip_paired_marker(text, marker), reference_paired_marker(text, marker))
            << "'" << text << "' with " << marker;
      }
    }
  }
}

// Lines cut at line feeds (with a carriage return right before one), each put
// through strip_heading, joined by line feeds; a last empty line is no line.
std::string reference_headings(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    // A carriage return at the very end of the text, with no line feed behind it, is kept.
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out += strip_heading(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
    // The feed is written only when more text follows, so "a\n" becomes "a" and "\n\n" becomes
    // "\n".
    if (!text.empty()) out += '\n';
  }
  return out;
}

TEST(MarkdownReader, HeadingsMatchTheLineByLineRewriteAcrossBlocks) {
  const std::string nbsp = utf8(0xA0);
  std::mt19937 random(6464);
  for (int round = 0; round < 20000; ++round) {
    // The alphabet has no "*", "_" or "[", so the marker and link rewrites change nothing and the
    // reader's output must equal the headings rewrite alone.
    std::string text = random_text(random, "#aaaaaaa \t\r\n\x01\x80", 300);
    // A no-break space made of its two bytes, wherever a 0x80 was drawn.
    for (std::size_t at = text.find('\x80'); at != std::string::npos;
         at = text.find('\x80', at + 2)) {
      // One byte becomes two, 0xC2 and 0xA0, and the search goes on at + 2, just behind them.
      text.replace(at, 1, nbsp);
    }
    ASSERT_EQ(markdown(text), reference_headings(text)) << "'" << text << "'";
  }
}

// Every block scanner that this processor runs (AVX2 and the baseline here)
// agrees with the rule of each pattern on blocks of the bytes that matter,
// also for a pair whose second byte is the first of the next block.
TEST(MarkdownReader, EveryBlockScannerFollowsTheRule) {
  const std::vector<detail::BlockScanner> scanners = detail::runnable_block_scanners();
  ASSERT_FALSE(scanners.empty());
  // Includes the neighbours of the range limits in the rule below: 0x08 and 0x0E around 0x09 to
  // 0x0D, and 0x7F just under 0x80.
  const unsigned char interesting[] = {'#',  '\r', '*',  '_', ' ', '\t', '\n', 0x0B, 0x0D,
                                       0x0E, 0x08, 0x1F, '!', 'a', 0x7F, 0x80, 0xA0, 0xE3};
  // The last pattern has two different bytes, so a scanner that mixes up their order is caught.
  const detail::BytePattern patterns[] = {{'#', '\r', detail::Match::line_mark},
                                          {'*', '*', detail::Match::pair},
                                          {'_', '#', detail::Match::pair}};
  const auto plain_mask = [](const unsigned char* p, const detail::BytePattern& pattern) {
    std::uint64_t mask = 0;
    for (unsigned k = 0; k < 64; ++k) {
      // The first byte of a block counts as following a space, whatever the block before ends
      // with, so a "#" there is a match.
      const unsigned char before = k == 0 ? ' ' : p[k - 1];
      const bool open = before == ' ' || (before >= 0x09 && before <= 0x0D) || before >= 0x80;
      // For a pair, k = 63 reads p[64], the first byte after the block. For a line mark the second
      // byte matches anywhere, but the first only after white space or a byte from 0x80 up: "a#"
      // gives no bit, " #" gives bit 1.
      const bool hit = pattern.match == detail::Match::pair
                           ? p[k] == pattern.first && p[k + 1] == pattern.second
                           : p[k] == pattern.second || (p[k] == pattern.first && open);
      // Widened before the shift, since k goes up to 63.
      mask |= std::uint64_t{hit} << k;
    }
    return mask;
  };
  std::mt19937 random(2026);
  for (int round = 0; round < 20000; ++round) {
    // Three blocks and one byte more, which a pair at the end of the third block reads.
    unsigned char text[3 * 64 + 1];
    // Mostly one byte, so that whole blocks without a match occur.
    const unsigned char common = interesting[random() % sizeof interesting];
    for (unsigned char& b : text) {
      b = random() % 8 == 0 ? interesting[random() % sizeof interesting] : common;
    }
    for (const detail::BytePattern& pattern : patterns) {
      // The number of blocks stands for no match; otherwise the loop stops at the first block
      // whose mask is not zero.
      std::size_t expected_block = 3;
      std::uint64_t expected_mask = 0;
      for (std::size_t k = 0; k < 3 && expected_block == 3; ++k) {
        expected_mask = plain_mask(text + 64 * k, pattern);
        if (expected_mask != 0) expected_block = k;
      }
      if (expected_block == 3) expected_mask = 0;
      for (std::size_t s = 0; s < scanners.size(); ++s) {
        // Starts with all bits set, so a scanner that finds nothing has to clear the mask itself
        // to pass.
        std::uint64_t mask = ~std::uint64_t{0};
        const std::size_t block =
            scanners[s](reinterpret_cast<const char*>(text), 3, pattern, mask);
        ASSERT_EQ(block, expected_block) << "scanner " << s << ", round " << round;
        ASSERT_EQ(mask, expected_mask) << "scanner " << s << ", round " << round;
      }
    }
  }
}

// Hostile input of a size where rescanning would be quadratic, checked against
// the reference at a size it can still handle.
TEST(StripLinks, HostileInput) {
  const auto repeated = [](std::string_view unit, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += unit;
    return text;
  };
  // None of these units ever completes a link, so the text must come back unchanged. That lets the
  // 1 MiB text be compared with itself, without the slow reference.
  for (std::string_view unit : {"[", "[a](", "![a](", "[a]", "[]("}) {
    const std::string small = repeated(unit, 20000);
    EXPECT_EQ(strip_links(small), reference_links(small)) << unit;
    const std::string large = repeated(unit, 1 << 20);
    EXPECT_EQ(strip_links(large), large) << unit;
  }
  const std::string many_links = repeated("[a](b)", 1 << 20);
  // Each six-byte link leaves its one-letter label: 1048578 bytes become 174763 letters.
  EXPECT_EQ(strip_links(many_links), std::string(many_links.size() / 6, 'a'));
}

TEST(StripPairedMarker, HostileInput) {
  for (std::string_view unit : {"*", "**a", "_*"}) {
    std::string text;
    while (text.size() < (1u << 20)) text += unit;
    // The reference copes with the full size here, because each round moves past a pair or ends
    // the loop. Text made of "_*" never holds two stars in a row and stays whole.
    EXPECT_EQ(strip_paired_marker(text, "**"), reference_paired_marker(text, "**")) << unit;
  }
}

// A 1 MiB Markdown file of hostile brackets goes through the whole reader.
TEST(MarkdownReader, HostileFiles) {
  const testing::ScratchDirectory dir;
  for (std::string_view unit : {"[", "[a]("}) {
    std::string text;
    while (text.size() < (1u << 20)) text += unit;
    Result<ChunkRecords> result = chunk_file(dir.write("hostile.md", text), 5, 0, "fixed");
    ASSERT_TRUE(result.ok()) << result.error().message;
    // The count is asserted before the first record is indexed.
    ASSERT_EQ(result.value().size(), 1u);
    // Neither unit contains a ")", so no link is complete and the record must hold the input
    // unchanged.
    EXPECT_EQ(result.value()[0].text, text);
  }
}

}  // namespace
}  // namespace pellomantix
