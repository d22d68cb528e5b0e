/*
 * Pins down the text that HtmlReader gives for a page, from the removal of script and style blocks
 * before parsing to the joining of the parsed text nodes. The table cases send one HTML string
 * each through read_html and compare the result byte for byte, so spaces at element boundaries
 * count too. The stripping helpers, the case-folding comparison and the size limit are then called
 * directly, without a reader. The last test shares one const reader among threads and compares
 * their results with a read made before they started.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "readers/html.h"

namespace pellomantix {
namespace {

std::string read_html(std::string_view text) {
  Result<ReaderOutput> result = HtmlReader().read(text);
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(result.ok() && result.value().has_value()) << "the reader always makes a new string";
  // A failed or empty read has been recorded by the checks above; the marker string avoids
  // dereferencing a missing value and shows up in the caller's comparison.
  return result.ok() && result.value() ? *result.value() : std::string("<no output>");
}

struct Case {
  // Becomes part of the generated test name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  std::string_view html;
  std::string_view text;
};

class HtmlReaderCases : public ::testing::TestWithParam<Case> {};

TEST_P(HtmlReaderCases, Text) { EXPECT_EQ(read_html(GetParam().html), GetParam().text); }

// Script blocks are cut first, then style blocks, and only the rest is parsed. In
// script_pass_before_style_pass the script block takes the closing style tag with it, so the style
// block is left unclosed and the whole text goes. Cut blocks leave no seam: mixed_case_blocks
// gives "abc", while real elements between the letters give "a b c". In whitespace_nodes_kept five
// text nodes are joined by single spaces, hence two spaces at each end.
INSTANTIATE_TEST_SUITE_P(
    Readers, HtmlReaderCases,
    ::testing::Values(
        Case{"element_boundaries_add_spaces", "a<b>b</b>c", "a b c"},
        Case{"two_spaces_at_seams", "<p>Hello <b>big</b> world</p>", "Hello  big  world"},
        Case{"unclosed_script_drops_rest", "<p>A</p><script>never closed<p>B</p>", "A"},
        Case{"scripts_opens_a_block", "<p>A</p><scripts>x</scripts><p>B</p>", "A"},
        Case{"script_pass_before_style_pass", "<style>a<script>b</style>c</script>d", ""},
        Case{"noscript_is_raw_text", "<noscript><b>x</b></noscript>", "<b>x</b>"},
        Case{"unclosed_style_at_end", "a<style", "a"},
        Case{"script_pattern_prefix_reaches_parser", "a<scrip", "a"},
        Case{"mixed_case_blocks", "a<ScRiPt>x</SCRIPT>b<STYLE>y</style>c", "abc"},
        Case{"close_needs_exact_pattern", "a<script>x</script >y</scripts>z", "a"},
        Case{"script_opening_in_comment", "a<!-- <script> -->b<p>c", "a"},
        Case{"title_only", "<title>Only title</title>", "Only title"},
        Case{"whitespace_nodes_kept", "<div> <p>a</p>\n<p>b</p> </div>", "  a \n b  "},
        Case{"attributes_never_output", "<img alt=\"picture\" title=t>x", "x"},
        Case{"crlf_becomes_lf", "a\r\nb", "a\nb"}, Case{"empty", "", ""},
        Case{"whitespace_only", " \n\t", ""},
        Case{"references_decoded", "&lt;a&gt; &amp;amp; &#x263A;", "<a> &amp; \xE2\x98\xBA"},
        Case{"comments_and_doctype_give_nothing", "<!DOCTYPE html><!--x--><p>y</p><!--z-->", "y"},
        Case{"template_contents_not_walked", "<p>a<template>b</template>c</p>", "a c"},
        Case{"textarea_text_collected", "<textarea>t<b></textarea>", "t<b>"},
        Case{"text_after_html_end", "<html><body>a</body></html>b", "ab"},
        Case{"cdata_after_reconstructed_formatting", "<math><mi><p><b></p>x<![CDATA[y]]>z", "x z"},
        Case{"cdata_in_svg_desc", "<svg><desc><p><i></p>x<![CDATA[<p>y]]>z", "x y]]>z"},
        // The passes run in turn: a style block made by removing a script block
        // goes too, a script block made by removing a style block stays.
        Case{"style_block_made_by_removing_script", "<sty<script>x</script>le>a</style>b", "b"},
        Case{"script_block_made_by_removing_style", "<scr<style>x</style>ipt>a</script>b", "a b"},
        Case{"selectedcontent_first_option",
             "<select><button><selectedcontent></button><option>X<option>Y", "X X Y"},
        Case{"selectedcontent_selected_option",
             "<select><button><selectedcontent></button><option>X<option selected>Y", "Y X Y"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// What a removal joins together is not searched again, so the opening tag formed in the first row
// stays. An opening without a close drops everything after it, but a cut-off opening is plain
// text.
TEST(StripTagBlocks, RemovesBlocksInOnePass) {
  struct Strip {
    std::string_view text, tag, expected;
  };
  for (const Strip& c : {
           Strip{"<sty<style>x</style>le>", "style", "<style>"},
           Strip{"a<style>b</style>c<style>d</style>e", "style", "ace"},
           Strip{"<style>", "style", ""},
           Strip{"<styl", "style", "<styl"},
           Strip{"a<scrip", "script", "a<scrip"},
           Strip{"", "script", ""},
           Strip{"no blocks at all", "style", "no blocks at all"},
           Strip{"ab<STYLE>c</Style>de<style>f", "style", "abde"},
       }) {
    EXPECT_EQ(strip_tag_blocks(c.text, c.tag), c.expected) << c.text;
    // In place, every kept piece moves down over what was removed before it.
    std::string in_place(c.text);
    // In the second row "c" moves down 16 bytes and "e" 32, which leaves "ace".
    strip_tag_blocks_in_place(in_place, c.tag);
    EXPECT_EQ(in_place, c.expected) << c.text;
  }
}

TEST(EqIgnoreAsciiCaseAt, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(eq_ignore_ascii_case_at("xSCRIPT", "script", 1));
  // An offset equal to the text length is valid, and the empty pattern matches there.
  EXPECT_TRUE(eq_ignore_ascii_case_at("abc", "", 3));
  EXPECT_FALSE(eq_ignore_ascii_case_at("\xC3\x89", "\xC3\xA9", 0));  // É is not folded
  EXPECT_FALSE(eq_ignore_ascii_case_at("[", "{", 0));                // nor are non-letters
  // The pattern would need bytes 2 and 3 of a three-byte text; that throws instead of comparing as
  // unequal.
  EXPECT_THROW((void)eq_ignore_ascii_case_at("abc", "cd", 2), Fault);
  EXPECT_THROW((void)eq_ignore_ascii_case_at("abc", "", 4), Fault);
}

TEST(HtmlReader, RefusesTextsPastTheParserLimit) {
  // The check takes a byte count, so the limit is tested without building a text of that size.
  EXPECT_FALSE(html_size_error(kMaxHtmlBytes).has_value());
  std::optional<ChunkError> error = html_size_error(kMaxHtmlBytes + 1);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, ChunkErrorKind::Value);
  EXPECT_EQ(error->message,
            "html text of '4294967296' bytes exceeds the limit of 4294967295 bytes");
}

// One shared reader on many threads at once: each parse has its own tree, so
// every thread sees the same text (and ThreadSanitizer sees no shared writes).
TEST(HtmlReader, SharedAcrossThreads) {
  std::string page;
  for (int i = 0; i < 200; ++i)
    page += "<table><tr><td><b>cell " + std::to_string(i) + "</td></table>";
  const HtmlReader reader;
  const std::string expected = *reader.read(page).value();
  // One slot for each thread, made before the threads start, so that no two write the same string
  // and the vector is not resized under them.
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] { got[t] = *reader.read(page).value(); });
  }
  // Joining comes before the results are read and before the locals that the threads refer to are
  // destroyed.
  for (std::thread& t : threads) t.join();
  for (const std::string& g : got) EXPECT_EQ(g, expected);
}

}  // namespace
}  // namespace pellomantix
