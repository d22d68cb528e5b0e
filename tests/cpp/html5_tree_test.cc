/*
 * Parses whole documents and checks the result in one of three ways: against a full dump of the
 * tree, through single properties such as node counts and text pointers, or through the text alone
 * where the tree is too deep or too large to dump. Control runs from parse() to a Document, and
 * from there to dump_tree or for_each_text. A Document can point into the input it was parsed
 * from, so each test keeps its input alive for as long as it uses the document.
 */
#include <gtest/gtest.h>

#include <string>

#include "html5/parser.h"
#include "html5_tree_dump.h"

namespace pellomantix::html5 {
namespace {

// One input with the complete dump expected for it. A dump line is "| ", two spaces for each level
// of depth, and the node; a newline inside a text node is printed raw, so what follows it starts
// without the bar, as in textarea_first_newline. Attributes do not appear in a dump, so a case
// about an attribute such as selected or shadowrootmode can show it only through its effect on the
// shape of the tree.
struct TreeCase {
  // Becomes the last part of the test's name through the generator at the end of the table, so it
  // must be unique and hold only letters, digits and underscores.
  const char* name;
  std::string_view input;
  std::string_view tree;
};

// Foster parenting shows how the cases work in pairs. With a doctype, the table start tag closes
// the p, so the "y" met inside the table is moved in front of it, into body, between the p and the
// table. Without one the document is in quirks mode and the table stays inside the p; the same "y"
// then lands right after "x" and joins it as "xy".
class TreeCases : public ::testing::TestWithParam<TreeCase> {};

// A mismatch in adoption_formatting_across_p is easiest to read step by step. "</b>" arrives while
// a p is open inside the b, so the p is moved out to body, its content so far, "2", is wrapped in
// a copy of the b, and the p stays open. The "3" that follows therefore goes straight into the p,
// outside the copy.
TEST_P(TreeCases, Tree) {
  const TreeCase& c = GetParam();
  Document doc = parse(c.input);
  // Here testing is pellomantix::html5::testing, the namespace of the dump helper, which hides the
  // GoogleTest one inside this namespace. That is why the GoogleTest names in this file are
  // written with a leading "::"; without it they would be looked up in the helper's namespace and
  // not be found.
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
                 "\"\n"},
        // CDATA sections are recognised against the current node as the
        // characters before them left it: here they reconstruct an HTML b (or
        // i), so "<![CDATA[" starts a bogus comment.
        TreeCase{"cdata_after_reconstruction_in_mi", "<math><mi><p><b></p>x<![CDATA[y]]>z",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <math math>\n"
                 "|       <math mi>\n"
                 "|         <p>\n"
                 "|           <b>\n"
                 "|         <b>\n"
                 "|           \"x\"\n"
                 "|           <!-- -->\n"
                 "|           \"z\"\n"},
        TreeCase{"cdata_after_reconstruction_in_desc", "<svg><desc><p><i></p>x<![CDATA[<p>y]]>z",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <svg svg>\n"
                 "|       <svg desc>\n"
                 "|         <p>\n"
                 "|           <i>\n"
                 "|         <i>\n"
                 "|           \"x\"\n"
                 "|           <!-- -->\n"
                 "|           \"y]]>z\"\n"},
        TreeCase{"cdata_after_text_in_svg", "<svg>x<![CDATA[<y>]]>z</svg>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <svg svg>\n"
                 "|       \"x<y>z\"\n"},
        // An option popped off the stack, by any rule, copies its children into
        // its select's selectedcontent when it is the selected option.
        TreeCase{"selectedcontent_option_popped_at_end",
                 "<select><button><selectedcontent></button><option>X",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <select>\n"
                 "|       <button>\n"
                 "|         <selectedcontent>\n"
                 "|           \"X\"\n"
                 "|       <option>\n"
                 "|         \"X\"\n"},
        TreeCase{"selectedcontent_copies_markup",
                 "<select><button><selectedcontent></button><option>x<i>i<b>ib</i>b",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <select>\n"
                 "|       <button>\n"
                 "|         <selectedcontent>\n"
                 "|           \"x\"\n"
                 "|           <i>\n"
                 "|             \"i\"\n"
                 "|             <b>\n"
                 "|               \"ib\"\n"
                 "|           <b>\n"
                 "|             \"b\"\n"
                 "|       <option>\n"
                 "|         \"x\"\n"
                 "|         <i>\n"
                 "|           \"i\"\n"
                 "|           <b>\n"
                 "|             \"ib\"\n"
                 "|         <b>\n"
                 "|           \"b\"\n"},
        TreeCase{"selectedcontent_first_option_selected",
                 "<select><button><selectedcontent></button><option>X<option>Y",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <select>\n"
                 "|       <button>\n"
                 "|         <selectedcontent>\n"
                 "|           \"X\"\n"
                 "|       <option>\n"
                 "|         \"X\"\n"
                 "|       <option>\n"
                 "|         \"Y\"\n"},
        TreeCase{"selectedcontent_selected_attribute_wins",
                 "<select><button><selectedcontent></button><option>X<option selected>Y",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <select>\n"
                 "|       <button>\n"
                 "|         <selectedcontent>\n"
                 "|           \"Y\"\n"
                 "|       <option>\n"
                 "|         \"X\"\n"
                 "|       <option>\n"
                 "|         \"Y\"\n"},
        TreeCase{"selectedcontent_inserted_after_options",
                 "<select><option>A</option><option selected>B</option><button><selectedcontent>"
                 "</selectedcontent></button></select>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <select>\n"
                 "|       <option>\n"
                 "|         \"A\"\n"
                 "|       <option>\n"
                 "|         \"B\"\n"
                 "|       <button>\n"
                 "|         <selectedcontent>\n"
                 "|           \"B\"\n"},
        TreeCase{"selectedcontent_in_option_is_disabled",
                 "<select><option>A<selectedcontent></selectedcontent></option><option>B</select>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <select>\n"
                 "|       <option>\n"
                 "|         \"A\"\n"
                 "|         <selectedcontent>\n"
                 "|       <option>\n"
                 "|         \"B\"\n"},
        TreeCase{"selectedcontent_not_for_multiple",
                 "<select multiple><button><selectedcontent></button><option selected>X</select>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <select>\n"
                 "|       <button>\n"
                 "|         <selectedcontent>\n"
                 "|       <option>\n"
                 "|         \"X\"\n"},
        TreeCase{"selectedcontent_skips_disabled_optgroup",
                 "<select><button><selectedcontent></button><optgroup disabled><option>A</optgroup>"
                 "<option>B</select>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <select>\n"
                 "|       <button>\n"
                 "|         <selectedcontent>\n"
                 "|           \"B\"\n"
                 "|       <optgroup>\n"
                 "|         <option>\n"
                 "|           \"A\"\n"
                 "|       <option>\n"
                 "|         \"B\"\n"},
        TreeCase{"selectedcontent_none_selected_past_display_size_one",
                 "<select size=3><button><selectedcontent></button><option>A</select>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <select>\n"
                 "|       <button>\n"
                 "|         <selectedcontent>\n"
                 "|       <option>\n"
                 "|         \"A\"\n"},
        TreeCase{"selectedcontent_later_ones_emptied",
                 "<select><button><selectedcontent></button><selectedcontent>old</selectedcontent>"
                 "<option selected>X</option><selectedcontent></selectedcontent></select>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <select>\n"
                 "|       <button>\n"
                 "|         <selectedcontent>\n"
                 "|           \"X\"\n"
                 "|       <selectedcontent>\n"
                 "|       <option>\n"
                 "|         \"X\"\n"
                 "|       <selectedcontent>\n"},
        // select ends the default scope, so the font is not in scope for </font>.
        TreeCase{"select_ends_default_scope", "<font><select><option>a</option></font></select>",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <font>\n"
                 "|       <select>\n"
                 "|         <option>\n"
                 "|           \"a\"\n"},
        // The first <a> leaves the middle of the stack; the foreign elements on
        // either side of it are then one run for the </desc> walk.
        TreeCase{"element_removed_between_foreign_elements",
                 "<svg><desc><a><math><mi><a></a></mi></desc>x",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <svg svg>\n"
                 "|       <svg desc>\n"
                 "|         <a>\n"
                 "|           <math math>\n"
                 "|             <math mi>\n"
                 "|               <a>\n"
                 "|       \"x\"\n"},
        TreeCase{"adoption_removes_from_mid_stack", "<b><span><div><span>y</b>z",
                 "| <html>\n"
                 "|   <head>\n"
                 "|   <body>\n"
                 "|     <b>\n"
                 "|       <span>\n"
                 "|     <div>\n"
                 "|       <b>\n"
                 "|         <span>\n"
                 "|           \"y\"\n"
                 "|       \"z\"\n"}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// The html element is made even when nothing in the source asks for it: for empty input, a lone
// end tag, or a byte order mark with nothing after it. A second html start tag must not make a
// second element, and content such as an svg or a template has to go below html, not beside it.
TEST(Html5Tree, EveryInputHasOneHtmlElement) {
  for (std::string_view input : {"", "x", "<!--c-->", "<!DOCTYPE html>", "</html>", "<html><html>",
                                 "<frameset>", "\xEF\xBB\xBF", "<template>", "<svg>"}) {
    Document doc = parse(input);
    // Skips the doctype or comment that may stand before html among the document's children, as it
    // does for the inputs "<!--c-->" and "<!DOCTYPE html>".
    NodeId html = doc.first_element_child(Document::document_node());
    // ASSERT rather than EXPECT, because the next line asks for the name of this node and there is
    // none to ask about when the lookup fails. It leaves the whole test, so the inputs after a
    // failing one are not tried.
    ASSERT_NE(html, kNoNode) << input;
    EXPECT_EQ(doc.element_name(html), "html");
    std::size_t elements = 0;
    // Node 0 is the document itself, the same node that document_node() names above; the tests
    // below use the bare 0 in the same way.
    for (NodeId c = doc.first_child(0); c != kNoNode; c = doc.node(c).next_sibling) {
      // The comparison adds 1 for an element and 0 for anything else, so comments and a doctype
      // next to html do not disturb the count.
      elements += doc.node(c).kind == NodeKind::Element;
    }
    EXPECT_EQ(elements, 1u) << input;
  }
}

// Traced through the input: "\r\n" becomes one newline, the lone "\r" after b becomes one, and in
// "\r\r\n" the first "\r" stands alone while the second pairs with "\n", which gives two. The text
// is therefore a, b and c on lines of their own, an empty line, then d. The three bytes of the
// mark leave no trace in it.
TEST(Html5Tree, NewlinesNormalisedAndByteOrderMarkSkipped) {
  // The literal is split after the mark because "a" is a hex digit, and "\xBFa" would be read as
  // one escape that is too large for a char.
  Document doc = parse(
      "\xEF\xBB\xBF"
      "a\r\nb\rc\r\r\nd");
  EXPECT_EQ(testing::dump_tree(doc), "| <html>\n|   <head>\n|   <body>\n|     \"a\nb\nc\n\nd\"\n");
}

// Text that appears in the source exactly as it should appear in the tree is not copied; the node
// refers to the bytes of the input. The string must therefore outlive the document and stay
// unmodified, since a change that moves its buffer would leave the node pointing at freed memory.
// Text that had to be changed, such as "a&amp;b" turned into "a&b", has no such run of bytes in
// the source to refer to.
TEST(Html5Tree, PlainTextIsBorrowedFromTheInput) {
  // A named string rather than a literal in the call, so that its address is at hand for the
  // comparison at the end.
  std::string input = "<p>hello</p>";
  Document doc = parse(input);
  // The last child of html is body, as the head made by the parser comes before it. From there the
  // first child is the p, and the p's first child is the text.
  NodeId body = doc.last_child(doc.first_element_child(0));
  NodeId text = doc.first_child(doc.first_child(body));
  // Compares addresses, not characters: a copy that also reads "hello" would fail. The offset is 3
  // because "<p>" takes three bytes.
  EXPECT_EQ(doc.text(text).data(), input.data() + 3);
}

// Deep nesting must not recurse: both the parse and the text walk are loops.
TEST(Html5Tree, HundredThousandNestedDivs) {
  constexpr int kDepth = 100'000;
  std::string input;
  // None of the divs is closed, so all of them are still open when the end of the file is reached,
  // and the parser has to finish with the whole stack in place.
  for (int i = 0; i < kDepth; ++i) input += "<div>";
  input += "x";
  Document doc = parse(input);
  std::string texts;
  for_each_text(doc, doc.first_element_child(0), [&](std::string_view t) { texts += t; });
  EXPECT_EQ(texts, "x");
  // An exact count, 100,005 nodes, so it also fails if the parser makes a helper node that it
  // keeps, or splits the text in two.
  EXPECT_EQ(doc.node_count(),
            static_cast<std::size_t>(kDepth) + 5);  // + document, html, head, body, text
}

// Joins n copies of unit, reserving the full length first so that the long inputs below are built
// without regrowing. Zero gives an empty string. n must not be negative: the cast would turn it
// into a huge size and reserve would throw.
std::string repeat(std::string_view unit, int n) {
  std::string out;
  out.reserve(unit.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// Joins the text runs below html with single spaces, so the result shows where one run ends as
// well as what it says: two neighbouring blocks that each hold "x" give "x x", and a single run
// "xx" stays as it is. Template contents are not part of the walk, which is why the nested
// templates below are expected to give an empty string.
std::string text_of(const Document& doc) {
  std::string out;
  // A flag of its own instead of a test for an empty result, which would drop the separator if the
  // first run were itself empty.
  bool first = true;
  for_each_text(doc, doc.first_element_child(0), [&](std::string_view t) {
    if (!first) out += ' ';
    first = false;
    out += t;
  });
  return out;
}

// Shapes that go deep in the stack of open elements or the tree: every rule
// that meets them must loop, not recurse (under AddressSanitizer, with its
// larger frames, recursion of this depth overflows the stack).
TEST(Html5Tree, DeepShapesParseWithoutRecursion) {
  // The number of levels aimed at, not always the number of repeats. "<table><td>" is repeated
  // 50,000 times because each one opens four elements, the table, an implied tbody and tr, and the
  // td, which comes to 200,000 levels again. The adoption shape splits the depth into 100,000 b
  // elements and 100,000 divs.
  constexpr int kDepth = 200'000;
  // Holds strings rather than views because the inputs are built at run time. The array lives to
  // the end of the test, so each document's borrowed text stays valid while it is read.
  struct Shape {
    const char* name;
    std::string input;
    std::string text;
  };
  // The expected texts follow from where each "x" lands. In nested_templates it sits in the
  // contents of the innermost template, which the text walk does not enter. In the i shape every
  // "x" is in a different element, so there are 200,000 separate runs. In the foreign shape no
  // "</x>" matches anything, so all are ignored and only "y" is left; if each of them passed every
  // open g on the stack, that would take 4 x 10^10 steps, so a walk that grows with the depth
  // shows up here as a very slow test.
  const Shape shapes[] = {
      // Each template's end of file is reprocessed by the one around it.
      {"nested_templates", repeat("<template>", kDepth) + "x", ""},
      {"nested_formatting_with_text", repeat("x<i>", kDepth), repeat("x ", kDepth - 1) + "x"},
      {"foreign_end_tags_matching_nothing",
       "<svg>" + repeat("<g>", kDepth) + repeat("</x>", kDepth) + "y", "y"},
      {"tables_in_cells", repeat("<table><td>", kDepth / 4) + "x", "x"},
      {"adoption_agency_under_deep_stack",
       repeat("<b>", kDepth / 2) + repeat("<div>", kDepth / 2) + repeat("</b>", 64) + "x", "x"},
  };
  for (const Shape& shape : shapes) {
    // The document is destroyed at the end of each turn, so giving up a tree of this depth is
    // exercised along with building it.
    Document doc = parse(shape.input);
    // Compares text and not a dump. dump_tree indents by two spaces a level, so for 200,000 nested
    // elements the indentation alone would come to about 4 x 10^10 bytes.
    EXPECT_EQ(text_of(doc), shape.text) << shape.name;
  }
}

// Formatting elements left open are copied into every later block, so N of
// them and M blocks make N x M elements in the standard's tree. Up to the
// bound on copies (an eighth of the input's bytes, plus 4096) every copy is
// made; past it none, and the text stays the standard's.
TEST(Html5Tree, CopiesStayWithinTheirBound) {
  // Builds a first block that leaves its b elements open, then blocks that each hold one "x".
  // Closing the first div takes the b elements off the stack but not off the list of active
  // formatting elements, so the text in every later block asks for a copy of each. The ids must
  // differ: the list keeps at most three entries with the same name and attributes, so with equal
  // ones no block would get more than three copies.
  auto input = [](int open, int blocks) {
    std::string s = "<div>";
    for (int i = 0; i < open; ++i) s += "<b id=" + std::to_string(i) + ">";
    return s + "</div>" + repeat("<div>x</div>", blocks);
  };
  // Goes through the nodes by id, from 0 to node_count() - 1, rather than along the links of the
  // tree. A copy that was made but attached nowhere would thus be counted too, which is what a
  // bound on the work and memory of copying needs.
  auto b_elements = [](const Document& doc) {
    std::size_t n = 0;
    for (NodeId id = 0; id < doc.node_count(); ++id) {
      n += doc.node(id).kind == NodeKind::Element && doc.node(id).tag == Tag::B;
    }
    return n;
  };
  // Within the bound: the open ones and a copy of each in every block.
  std::string small = input(3, 50);
  Document few = parse(small);
  // The input is 635 bytes long: 5 for the first div, 24 for three b tags, 6 for the end tag and
  // 50 blocks of 12. That allows 79 + 4096 = 4175 copies, far more than the 150 needed, so all of
  // them must be there and the count is exactly 153.
  EXPECT_EQ(b_elements(few), 3u + 3 * 50);
  EXPECT_EQ(text_of(few), repeat("x ", 49) + "x");

  // Without a bound this would make 2000 x 2000, four million, copies. The input is 44,901 bytes
  // long, so the limit on copies is 5612 + 4096 = 9708.
  std::string many = input(2000, 2000);
  Document doc = parse(many);
  // The 2000 added in front are the b elements that the source opens itself, which do not count as
  // copies; the total may thus reach 11,708. This is an upper limit and not an equality, so it
  // does not fix how close to the bound the parser gets.
  EXPECT_LE(b_elements(doc), 2000 + many.size() / 8 + 4096);
  // Blocks past the bound lose their formatting but not their content: all 2000 must still give an
  // "x" of their own, in order, as they would with every copy made.
  EXPECT_EQ(text_of(doc), repeat("x ", 1999) + "x");
}

}  // namespace
}  // namespace pellomantix::html5
