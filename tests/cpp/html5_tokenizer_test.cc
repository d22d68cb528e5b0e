/*
 * Feeds short inputs through the tokenizer and compares the tokens, flattened to strings, with
 * expected lists; entity prefixes and tag names are checked directly at the end. The tokenizer and
 * its sink are wired both ways: tokens flow to the recorder, and the recorder sets the tokenizer's
 * state from inside the tag callback, before the text after that tag is read. The parameterised
 * cases run as HTML content; inputs that need foreign content or unjoined character runs have
 * tests of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html5/entities.h"
#include "html5/tags.h"
#include "html5/tokenizer.h"

namespace pellomantix::html5 {
namespace {

// Records tokens as short strings; adjacent character runs are joined, as a tree
// would join them, so tests see text as one token.
class Recorder final : public TokenSink {
 public:
  // The flag stays fixed for the whole run, so an svg start tag in the input does not change it.
  // It decides whether "<![CDATA[" opens a section or a bogus comment.
  explicit Recorder(bool foreign = false) : foreign_(foreign) {}

  void characters(std::string_view text, bool) override {
    // rfind with position 0 matches at the start only, so it is a prefix test. No other kind of
    // token is recorded with "T:" in front, so "a" followed by a decoded "&" ends up as the one
    // entry "T:a&".
    if (tokens.empty() || tokens.back().rfind("T:", 0) != 0) tokens.emplace_back("T:");
    tokens.back().append(text);
  }
  void tag(TagToken& t) override {
    std::string s = (t.end ? "E:" : "S:") + t.name;
    // An attribute without a value prints as "b=", the same as one with an empty value, so the
    // cases cannot tell the two apart.
    for (Attribute a : t.attributes()) s += " " + std::string(a.name) + "=" + std::string(a.value);
    if (t.self_closing) s += " /";
    tokens.push_back(s);
    // What the tree builder would do for raw-text and RCDATA elements.
    if (t.end || !tokenizer) return;
    // The switch has to happen during the callback, as the very next character already depends on
    // it. Rcdata still decodes references ("&amp;" gives "&") while Rawtext keeps them as written.
    if (t.name == "title" || t.name == "textarea") tokenizer->set_state(TokenizerState::Rcdata);
    if (t.name == "style" || t.name == "xmp") tokenizer->set_state(TokenizerState::Rawtext);
    if (t.name == "script") tokenizer->set_state(TokenizerState::ScriptData);
    if (t.name == "plaintext") tokenizer->set_state(TokenizerState::Plaintext);
  }
  // The callback carries no text, so a case can check where a comment falls but not what it says.
  void comment() override { tokens.emplace_back("C"); }
  void doctype(const DoctypeToken& d) override {
    std::string s = "D:" + d.name;
    // The missing flag keeps an absent identifier apart from an empty one: absent prints nothing,
    // empty prints " public=".
    if (!d.public_missing) s += " public=" + d.public_id;
    if (!d.system_missing) s += " system=" + d.system_id;
    if (d.force_quirks) s += " quirks";
    tokens.push_back(s);
  }
  void end_of_file() override { tokens.emplace_back("EOF"); }
  bool in_foreign_content() const override { return foreign_; }

  std::vector<std::string> tokens;
  // Not owned, and null until tokenize() sets it; while it is null the tag callback records tokens
  // but changes no state.
  Tokenizer* tokenizer = nullptr;

 private:
  bool foreign_;
};

std::vector<std::string> tokenize(std::string_view input, bool foreign = false) {
  Recorder r(foreign);
  Tokenizer t(input, r);
  // The tokenizer needs the sink to be constructed, so the link back can be made only now, and it
  // must be made before run() or raw-text elements would be read as ordinary markup.
  r.tokenizer = &t;
  t.run();
  return r.tokens;
}

using V = std::vector<std::string>;

struct Case {
  const char* name;
  // A view rather than a C string, so that the sv literals keep their embedded NULs; converting
  // from const char* would stop at the first one.
  std::string_view input;
  V tokens;
};

class TokenizerCases : public ::testing::TestWithParam<Case> {};

TEST_P(TokenizerCases, Tokens) {
  const Case& c = GetParam();
  EXPECT_EQ(tokenize(c.input), c.tokens) << c.name;
}

using namespace std::string_view_literals;

// Some expected strings are split after "\xBD" because a hex escape takes in every hex digit that
// follows, and a "b" would become part of it. In numeric_replacements, 128 maps to U+20AC (E2 82
// AC) and 0x81 stays U+0081 (C2 81), while zero, a surrogate and values past 0x10FFFF give U+FFFD.
// The last argument turns each case's name into the test name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Html5, TokenizerCases,
    ::testing::Values(
        Case{"text", "abc", {"T:abc", "EOF"}},
        Case{"tag_case_folded", "<DiV ID=X>y</DIV>", {"S:div id=X", "T:y", "E:div", "EOF"}},
        Case{"attribute_forms", "<a b c=1 d='2' e=\"3\" f = 4>", {"S:a b= c=1 d=2 e=3 f=4", "EOF"}},
        Case{"duplicate_attribute_keeps_first", "<a x=1 X=2 y=3>", {"S:a x=1 y=3", "EOF"}},
        // Past sixteen attributes the names are looked up in a table made for
        // the tag; the next tag starts afresh.
        Case{"duplicates_past_sixteen_attributes",
             "<a a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 b0 b1 b2 b3 b4 b5 b6=1 A6=2 b6=3 b7 a3=4>"
             "<b c0 c1 c2 c3 c4 c5 c6 c7 c8 c9 d0 d1 d2 d3 d4 d5 b6=5 b7 b6>",
             {"S:a a0= a1= a2= a3= a4= a5= a6= a7= a8= a9= b0= b1= b2= b3= b4= b5= b6=1 b7=",
              "S:b c0= c1= c2= c3= c4= c5= c6= c7= c8= c9= d0= d1= d2= d3= d4= d5= b6=5 b7=",
              "EOF"}},
        Case{"self_closing", "<br/><br / >", {"S:br /", "S:br", "EOF"}},
        Case{"attribute_odd_chars", "<a =x \"y\"=1 b=`<>", {"S:a =x= \"y\"=1 b=`<", "EOF"}},
        Case{"attribute_nul", "<a b\0=\0>"sv, {"S:a b\xEF\xBF\xBD=\xEF\xBF\xBD", "EOF"}},
        Case{"tag_name_nul",
             "<a\0b>"sv,
             {"S:a\xEF\xBF\xBD"
              "b",
              "EOF"}},
        Case{"lt_not_tag", "a < b <1 <", {"T:a < b <1 <", "EOF"}},
        Case{"end_tag_open_oddities", "a</>b</ c>d</", {"T:ab", "C", "T:d</", "EOF"}},
        Case{"question_mark_bogus_comment", "<?x>y", {"C", "T:y", "EOF"}},
        Case{"eof_in_tag_drops_it", "a<div class='x", {"T:a", "EOF"}},
        Case{"eof_in_tag_name", "a<di", {"T:a", "EOF"}},
        Case{"comments",
             "<!---->a<!-->b<!--->c<!--x--!>d<!--<!--y-->e",
             {"C", "T:a", "C", "T:b", "C", "T:c", "C", "T:d", "C", "T:e", "EOF"}},
        Case{"comment_dashes", "<!-- a -- b --->c", {"C", "T:c", "EOF"}},
        Case{"comment_eof", "<!--x", {"C", "EOF"}},
        Case{"cdata_outside_foreign_is_comment", "<![CDATA[x]]>y", {"C", "T:y", "EOF"}},
        Case{"doctype_simple", "<!DOCTYPE html>", {"D:html", "EOF"}},
        Case{"doctype_ids",
             "<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" 'http://x'>",
             {"D:html public=-//W3C//DTD HTML 4.01//EN system=http://x", "EOF"}},
        Case{"doctype_system_only",
             "<!DOCTYPE html SYSTEM \"about:legacy-compat\">",
             {"D:html system=about:legacy-compat", "EOF"}},
        Case{"doctype_missing_name", "<!DOCTYPE>", {"D: quirks", "EOF"}},
        Case{"doctype_bogus_keyword", "<!DOCTYPE html bogus>", {"D:html quirks", "EOF"}},
        Case{"doctype_junk_after_system",
             "<!DOCTYPE html SYSTEM 'x' junk>",
             {"D:html system=x", "EOF"}},
        Case{"doctype_eof", "<!DOCTYPE html PUBLIC \"x", {"D:html public=x quirks", "EOF"}},
        Case{"named_references",
             "&amp;&lt;&gt;&quot;&copy;&NotEqualTilde;",
             {"T:&<>\"\xC2\xA9\xE2\x89\x82\xCC\xB8", "EOF"}},
        Case{"legacy_without_semicolon",
             "&amp &copyx &notit; &notin; &ampx",
             {"T:& \xC2\xA9x \xC2\xACit; \xE2\x88\x89 &x", "EOF"}},
        Case{"unknown_reference_stays", "&bogus; &; & &#", {"T:&bogus; &; & &#", "EOF"}},
        Case{"numeric_references", "&#65;&#x42;&#X43;&#68&#x45", {"T:ABCDE", "EOF"}},
        Case{"numeric_replacements",
             "&#0;&#x110000;&#xD800;&#128;&#x9F;&#x81;&#99999999999;",
             {"T:\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x82\xAC\xC5\xB8\xC2\x81\xEF\xBF\xBD",
              "EOF"}},
        Case{"numeric_no_digits", "&#x;&#xg&#a", {"T:&#x;&#xg&#a", "EOF"}},
        Case{"attribute_legacy_reference_rule",
             "<a b='&copy=1' c='&copyx' d='&copy;x' e='&copy' f=&amp;>",
             {"S:a b=&copy=1 c=&copyx d=\xC2\xA9x e=\xC2\xA9 f=&", "EOF"}},
        Case{"rcdata_title",
             "<title>a<b>&amp;</titlex></title>c",
             {"S:title", "T:a<b>&</titlex>", "E:title", "T:c", "EOF"}},
        Case{"rcdata_end_tag_case_and_attrs",
             "<textarea>x</TEXTAREA foo>y",
             {"S:textarea", "T:x", "E:textarea foo=", "T:y", "EOF"}},
        Case{"rcdata_eof", "<textarea>x</text", {"S:textarea", "T:x</text", "EOF"}},
        Case{"rawtext_no_references",
             "<style>&amp;<p></style>",
             {"S:style", "T:&amp;<p>", "E:style", "EOF"}},
        Case{"rawtext_nul", "<xmp>a\0</xmp>"sv, {"S:xmp", "T:a\xEF\xBF\xBD", "E:xmp", "EOF"}},
        Case{"plaintext_never_ends",
             "<plaintext>a</plaintext><b>",
             {"S:plaintext", "T:a</plaintext><b>", "EOF"}},
        Case{"script_escaped",
             "<script><!--a</script>b",
             {"S:script", "T:<!--a", "E:script", "T:b", "EOF"}},
        Case{"script_double_escaped",
             "<script><!--<script>x</script>y--></script>z",
             {"S:script", "T:<!--<script>x</script>y-->", "E:script", "T:z", "EOF"}},
        Case{"script_escape_end_dashes",
             "<script><!-- a --->b</script>",
             {"S:script", "T:<!-- a --->b", "E:script", "EOF"}},
        Case{"script_eof_escaped", "<script><!--<script>", {"S:script", "T:<!--<script>", "EOF"}},
        Case{"script_not_end",
             "<script>a</scripty></script>",
             {"S:script", "T:a</scripty>", "E:script", "EOF"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Recorder would join these runs into one entry, so this sink stores each call separately.
TEST(Html5Tokenizer, NulInDataComesAsItsOwnRun) {
  struct Runs final : TokenSink {
    std::vector<std::string> runs;
    void characters(std::string_view text, bool) override { runs.emplace_back(text); }
    void tag(TagToken&) override {}
    void comment() override {}
    void doctype(const DoctypeToken&) override {}
    void end_of_file() override {}
    bool in_foreign_content() const override { return false; }
  } sink;
  // The explicit length of 4 keeps both NULs; without it the view would end after "a".
  std::string_view input("a\0\0b", 4);
  Tokenizer(input, sink).run();
  // The parentheses around the braced list stop the preprocessor from splitting the macro's
  // arguments at its commas.
  EXPECT_EQ(sink.runs, (V{"a", std::string("\0\0", 2), "b"}));
}

TEST(Html5Tokenizer, CdataSectionInForeignContent) {
  // Of the three brackets in "]]]>" the last two close the section and the first is text. In the
  // next input the end of file comes before any ">", so the held-back "]]" must come out as text.
  EXPECT_EQ(tokenize("<![CDATA[a<b>]]]>c", true), (V{"T:a<b>]c", "EOF"}));
  EXPECT_EQ(tokenize("<![CDATA[a]]", true), (V{"T:a]]", "EOF"}));
  EXPECT_EQ(tokenize("<![CDATA[a]b]]x]]>", true), (V{"T:a]b]]x", "EOF"}));
}

TEST(Html5Entities, LongestPrefixAndTableSize) {
  EXPECT_EQ(longest_entity_prefix("notinva;").length, 8u);
  // No longer name fits, as "notin" counts only with its semicolon, so the match falls back to the
  // three letters of "not". The lengths here include the semicolon when it is part of the match.
  EXPECT_EQ(longest_entity_prefix("notinvx").length, 3u);  // "not" without ';'
  EXPECT_EQ(longest_entity_prefix("zzz").length, 0u);
  EXPECT_EQ(longest_entity_prefix("").length, 0u);
  EXPECT_EQ(longest_entity_prefix("CounterClockwiseContourIntegral;").length, 32u);
  EXPECT_EQ(longest_entity_prefix("fjlig;").value, "fj");
}

TEST(Html5Tags, EveryNameAndNoNearMiss) {
  for (int i = 0; i < kTagCount; ++i) {
    auto tag = static_cast<Tag>(i);
    std::string name(tag_name(tag));
    // The round trip also shows that names are unique: if two tags shared one, the lookup could
    // return only one of them and the other would fail.
    EXPECT_EQ(tag_from_name(name), tag) << name;
    // A prefix or an extension of a name is another name or none.
    std::string shorter = name.substr(0, name.size() - 1);
    Tag prefix = tag_from_name(shorter);
    EXPECT_TRUE(prefix == Tag::Unknown || tag_name(prefix) == shorter) << shorter;
    Tag longer = tag_from_name(name + "x");
    EXPECT_TRUE(longer == Tag::Unknown || tag_name(longer) == name + "x") << name;
  }
  // The lookup is case-sensitive, so "DIV" is unknown; callers must pass folded names, as the
  // tokenizer delivers them.
  for (std::string_view name : {"", "x", "divv", "DIV", "annotation-xmll", "foreignObject"}) {
    EXPECT_EQ(tag_from_name(name), Tag::Unknown) << name;
  }
}

// The end tag that closes raw text must repeat the start tag that opened it,
// even when other tags came between them in the source.
TEST(Html5Tokenizer, RawTextEndsAtItsOwnEndTagOnly) {
  // The b is still open in the source, but textarea is the latest start tag, so "</b>" is plain
  // text. The next check adds a shorter near miss and a second raw-text element, whose end tag
  // must replace the first one's.
  EXPECT_EQ(tokenize("<b><textarea>x</b></textarea>y"),
            (V{"S:b", "S:textarea", "T:x</b>", "E:textarea", "T:y", "EOF"}));
  EXPECT_EQ(tokenize("<title>a</titl></title><style>b</title></style>"),
            (V{"S:title", "T:a</titl>", "E:title", "S:style", "T:b</title>", "E:style", "EOF"}));
  EXPECT_EQ(tokenize("</p><script>c</p></script>"),
            (V{"E:p", "S:script", "T:c</p>", "E:script", "EOF"}));
}

}  // namespace
}  // namespace pellomantix::html5
