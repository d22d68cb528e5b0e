#include <gtest/gtest.h>

#include <string>

#include "html5/parser.h"
#include "html5_tree_dump.h"

namespace pellomantix::html5 {
namespace {

struct TreeCase {
  const char* name;
  std::string_view input;
  std::string_view tree;
};

class TreeCases : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeCases, Tree) {
  const TreeCase& c = GetParam();
  Document doc = parse(c.input);
  EXPECT_EQ(testing::dump_tree(doc), c.tree) << c.name;
}

// Each tree follows the current WHATWG rules; several (template contents, the
// select rules, declarative shadow roots, search) are newer than html5lib.
INSTANTIATE_TEST_SUITE_P(
    Html5, TreeCases,
    ::testing::Values(
        TreeCase{"foster_parenting_no_quirks", "<!DOCTYPE html><p>x<table>y<tr><td>z</table>",
                 "| <!DOCTYPE>\n"
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <p>\n"
                 "|       \"x\"\n"
                 "|     \"y\"\n"
                 "|     <table>\n"
                 "|       <tbody>\n"
                 "|         <tr>\n"
                 "|           <td>\n"
                 "|             \"z\"\n"},
        TreeCase{"table_inside_p_in_quirks", "<p>x<table>y</table>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <p>\n"
                 "|       \"xy\"\n"
                 "|       <table>\n"},
        TreeCase{"adoption_formatting_across_p", "<b>1<p>2</b>3</p>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <b>\n"
                 "|       \"1\"\n"
                 "|     <p>\n"
                 "|       <b>\n"
                 "|         \"2\"\n"
                 "|       \"3\"\n"},
        TreeCase{"adoption_a_across_div", "<a>1<div>2</a>3</div>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <a>\n"
                 "|       \"1\"\n"
                 "|     <div>\n"
                 "|       <a>\n"
                 "|         \"2\"\n"
                 "|       \"3\"\n"},
        TreeCase{"a_closes_open_a", "<a>1<a>2</a>3",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <a>\n"
                 "|       \"1\"\n"
                 "|     <a>\n"
                 "|       \"2\"\n"
                 "|     \"3\"\n"},
        TreeCase{"noahs_ark_keeps_three", "<b><b><b><b>x</b></b></b></b>y",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <b>\n"
                 "|       <b>\n"
                 "|         <b>\n"
                 "|           <b>\n"
                 "|             \"x\"\n"
                 "|     \"y\"\n"},
        TreeCase{"formatting_stays_in_cell", "<table><tr><td>a<b>b</td><td>c</b>d</table>e",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <table>\n"
                 "|       <tbody>\n"
                 "|         <tr>\n"
                 "|           <td>\n"
                 "|             \"a\"\n"
                 "|             <b>\n"
                 "|               \"b\"\n"
                 "|           <td>\n"
                 "|             \"cd\"\n"
                 "|     \"e\"\n"},
        TreeCase{"formatting_fostered_before_table", "<table><b>x<tr><td>y</b>z</table>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <b>\n"
                 "|       \"x\"\n"
                 "|     <table>\n"
                 "|       <tbody>\n"
                 "|         <tr>\n"
                 "|           <td>\n"
                 "|             \"yz\"\n"},
        TreeCase{"li_closes_li_through_div_not", "<ul><li>a<li>b<div><li>c</div></ul>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <ul>\n"
                 "|       <li>\n"
                 "|         \"a\"\n"
                 "|       <li>\n"
                 "|         \"b\"\n"
                 "|         <div>\n"
                 "|       <li>\n"
                 "|         \"c\"\n"},
        TreeCase{"reconstruct_after_p", "<p><b><i>x</p>y",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <p>\n"
                 "|       <b>\n"
                 "|         <i>\n"
                 "|           \"x\"\n"
                 "|     <b>\n"
                 "|       <i>\n"
                 "|         \"y\"\n"},
        TreeCase{"frameset_replaces_body", "<frameset><frame></frameset>x",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <frameset>\n"
                 "|     <frame>\n"},
        TreeCase{"noscript_raw_text_in_head", "<noscript><p>a</p></noscript><p>b",
                 "| <html>\n"
                 "|   <head>\n"
                 "|     <noscript>\n"
                 "|       \"<p>a</p>\"\n"
                 "|   <body>\n"
                 "|     <p>\n"
                 "|       \"b\"\n"},
        TreeCase{"svg_integration_point_and_breakout", "<svg><desc><b>x</b></desc><b>y</b>z",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <svg svg>\n"
                 "|       <svg desc>\n"
                 "|         <b>\n"
                 "|           \"x\"\n"
                 "|     <b>\n"
                 "|       \"y\"\n"
                 "|     \"z\"\n"},
        TreeCase{"svg_camel_case_names", "<svg><clipPath><path/></clippath></svg>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <svg svg>\n"
                 "|       <svg clipPath>\n"
                 "|         <svg path>\n"},
        TreeCase{"foreign_object_end_tag_ignored_in_html", "<svg><foreignObject><p>a</svg>b",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <svg svg>\n"
                 "|       <svg foreignObject>\n"
                 "|         <p>\n"
                 "|           \"ab\"\n"},
        TreeCase{"mathml_points",
                 "<math><mi><mglyph>x</mglyph></mi><annotation-xml "
                 "encoding=\"TEXT/HTML\"><p>y</annotation-xml></math>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <math math>\n"
                 "|       <math mi>\n"
                 "|         <math mglyph>\n"
                 "|           \"x\"\n"
                 "|       <math annotation-xml>\n"
                 "|         <p>\n"
                 "|           \"y\"\n"},
        TreeCase{"template_contents_apart", "<template>a<td>b</template>c",
                 "| <html>\n"
                 "|   <head>\n"
                 "|     <template>\n"
                 "|       content\n"
                 "|         \"a\"\n"
                 "|         <td>\n"
                 "|           \"b\"\n"
                 "|   <body>\n"
                 "|     \"c\"\n"},
        TreeCase{"template_in_table", "<table><template><td>x</template></table>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <table>\n"
                 "|       <template>\n"
                 "|         content\n"
                 "|           <td>\n"
                 "|             \"x\"\n"},
        TreeCase{"declarative_shadow_root",
                 "<div>a<template shadowrootmode=open>b</template>c</div>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <div>\n"
                 "|       \"ac\"\n"},
        TreeCase{"shadow_root_needs_valid_host",
                 "<ul>a<template shadowrootmode=open>b</template>c</ul>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <ul>\n"
                 "|       \"a\"\n"
                 "|       <template>\n"
                 "|         content\n"
                 "|           \"b\"\n"
                 "|       \"c\"\n"},
        TreeCase{"select_in_body_rules",
                 "<select><b>x</b><option>y<option>z<hr><optgroup>w</select>v",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <select>\n"
                 "|       <b>\n"
                 "|         \"x\"\n"
                 "|       <option>\n"
                 "|         \"y\"\n"
                 "|       <option>\n"
                 "|         \"z\"\n"
                 "|       <hr>\n"
                 "|       <optgroup>\n"
                 "|         \"w\"\n"
                 "|     \"v\"\n"},
        TreeCase{"select_nested_start_tag", "<select><div>a</div><select>b",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <select>\n"
                 "|       <div>\n"
                 "|         \"a\"\n"
                 "|     \"b\"\n"},
        TreeCase{"input_closes_select", "<select><option>a<input>b",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <select>\n"
                 "|       <option>\n"
                 "|         \"a\"\n"
                 "|     <input>\n"
                 "|     \"b\"\n"},
        TreeCase{"search_is_special", "a<search>b<p>c</search>d",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     \"a\"\n"
                 "|     <search>\n"
                 "|       \"b\"\n"
                 "|       <p>\n"
                 "|         \"c\"\n"
                 "|     \"d\"\n"},
        TreeCase{"comment_after_body_end", "<body><!--c--></body>x<!--d-->",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <!-- -->\n"
                 "|     \"x\"\n"
                 "|     <!-- -->\n"},
        TreeCase{"caption_text_fostered", "<table><caption>x<tr>y</table>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     \"y\"\n"
                 "|     <table>\n"
                 "|       <caption>\n"
                 "|         \"x\"\n"
                 "|       <tbody>\n"
                 "|         <tr>\n"},
        TreeCase{"ruby_implied_ends", "<ruby>a<rt>b<rp>c<rb>d</ruby>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <ruby>\n"
                 "|       \"a\"\n"
                 "|       <rt>\n"
                 "|         \"b\"\n"
                 "|       <rp>\n"
                 "|         \"c\"\n"
                 "|       <rb>\n"
                 "|         \"d\"\n"},
        TreeCase{"textarea_first_newline", "<textarea>\n\nx</textarea>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <textarea>\n"
                 "|       \"\n"
                 "x\"\n"},
        TreeCase{"character_reference_joins_text", "a&amp;b<!---->c",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     \"a&b\"\n"
                 "|     <!-- -->\n"
                 "|     \"c\"\n"},
        TreeCase{"summary_is_special", "<x-a><summary>a</x-a>b",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <x-a>\n"
                 "|       <summary>\n"
                 "|         \"ab\"\n"},
        TreeCase{"foreign_end_br_breaks_out", "<math></br><![CDATA[d]]>x",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <math math>\n"
                 "|     <br>\n"
                 "|     <!-- -->\n"
                 "|     \"x\"\n"},
        TreeCase{"foreign_end_p_at_text_integration_point", "<math><mo>a</p>b",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <math math>\n"
                 "|       <math mo>\n"
                 "|         \"a\"\n"
                 "|         <p>\n"
                 "|         \"b\"\n"},
        TreeCase{"newline_kept_after_other_token", "<pre></x>\nx</pre>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <pre>\n"
                 "|       \"\n"
                 "x\"\n"},
        TreeCase{"frameset_keeps_whitespace_only", "<frameset>a b\n</frameset>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <frameset>\n"
                 "|     \" \n"
                 "\"\n"}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

TEST(Html5Tree, EveryInputHasOneHtmlElement) {
  for (std::string_view input : {"", "x", "<!--c-->", "<!DOCTYPE html>", "</html>", "<html><html>",
                                 "<frameset>", "\xEF\xBB\xBF", "<template>", "<svg>"}) {
    Document doc = parse(input);
    NodeId html = doc.first_element_child(Document::document_node());
    ASSERT_NE(html, kNoNode) << input;
    EXPECT_EQ(doc.element_name(html), "html");
    std::size_t elements = 0;
    for (NodeId c = doc.first_child(0); c != kNoNode; c = doc.node(c).next_sibling) {
      elements += doc.node(c).kind == NodeKind::Element;
    }
    EXPECT_EQ(elements, 1u) << input;
  }
}

TEST(Html5Tree, NewlinesNormalisedAndByteOrderMarkSkipped) {
  Document doc = parse(
      "\xEF\xBB\xBF"
      "a\r\nb\rc\r\r\nd");
  EXPECT_EQ(testing::dump_tree(doc), "| <html>\n|   <head>\n|   <body>\n|     \"a\nb\nc\n\nd\"\n");
}

TEST(Html5Tree, PlainTextIsBorrowedFromTheInput) {
  std::string input = "<p>hello</p>";
  Document doc = parse(input);
  NodeId body = doc.last_child(doc.first_element_child(0));
  NodeId text = doc.first_child(doc.first_child(body));
  EXPECT_EQ(doc.text(text).data(), input.data() + 3);
}

// Deep nesting must not recurse: both the parse and the text walk are loops.
TEST(Html5Tree, HundredThousandNestedDivs) {
  constexpr int kDepth = 100'000;
  std::string input;
  for (int i = 0; i < kDepth; ++i) input += "<div>";
  input += "x";
  Document doc = parse(input);
  std::string texts;
  for_each_text(doc, doc.first_element_child(0), [&](std::string_view t) { texts += t; });
  EXPECT_EQ(texts, "x");
  EXPECT_EQ(doc.node_count(),
            static_cast<std::size_t>(kDepth) + 5);  // + document, html, head, body, text
}

}  // namespace
}  // namespace pellomantix::html5
