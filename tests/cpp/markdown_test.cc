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
  return out.ok() && out.value() ? *out.value() : "<none>";
}

struct Example {
  std::string input;
  std::string output;
};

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
  EXPECT_EQ(out.data(), line.data() + 5);
  const std::string blank = " \t ";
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
    const std::string_view behind = rest.substr(first + marker.size());
    const std::size_t second = behind.find(marker);
    if (second == std::string_view::npos) break;
    out += rest.substr(0, first);
    out += behind.substr(0, second);
    rest = behind.substr(second + marker.size());
  }
  out += rest;
  return out;
}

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
    const bool paren = j != std::string_view::npos && j + 1 < after.size() && after[j + 1] == '(';
    const std::size_t k = paren ? after.find(')', j + 2) : std::string_view::npos;
    if (k == std::string_view::npos) {
      out += rest.substr(0, i + 1);
      rest = after;
      continue;
    }
    out += rest.substr(0, image ? i - 1 : i);
    out += after.substr(0, j);
    rest = after.substr(k + 1);
  }
}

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
    ASSERT_EQ(strip_links(text), reference_links(text)) << "'" << text << "'";
  }
}

TEST(StripPairedMarker, MatchesTheLiteralRewriteOnRandomText) {
  std::mt19937 random(1812);
  for (int round = 0; round < 100000; ++round) {
    const std::string text = random_text(random, "**__a", 24);
    for (std::string_view marker : {"**", "__"}) {
      ASSERT_EQ(strip_paired_marker(text, marker), reference_paired_marker(text, marker))
          << "'" << text << "' with " << marker;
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
  for (std::string_view unit : {"[", "[a](", "![a](", "[a]", "[]("}) {
    const std::string small = repeated(unit, 20000);
    EXPECT_EQ(strip_links(small), reference_links(small)) << unit;
    const std::string large = repeated(unit, 1 << 20);
    EXPECT_EQ(strip_links(large), large) << unit;
  }
  const std::string many_links = repeated("[a](b)", 1 << 20);
  EXPECT_EQ(strip_links(many_links), std::string(many_links.size() / 6, 'a'));
}

TEST(StripPairedMarker, HostileInput) {
  for (std::string_view unit : {"*", "**a", "_*"}) {
    std::string text;
    while (text.size() < (1u << 20)) text += unit;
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
    ASSERT_EQ(result.value().size(), 1u);
    EXPECT_EQ(result.value()[0].text, text);
  }
}

}  // namespace
}  // namespace pellomantix
