// The insertion modes and the rules for foreign content.
#include <optional>
#include <string>

#include "base/ascii.h"
#include "html5/tree_builder.h"

namespace pellomantix::html5 {
namespace {

// Public identifier prefixes that put a document in quirks mode (compared
// ignoring ASCII case; written here in lower case).
constexpr std::string_view kQuirkyPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

// Works down from the broadest test to the narrowest, and the first hit wins. A missing public
// identifier skips all the public tests, and a missing system identifier matters just to the two
// HTML 4.01 prefixes. The result lands in quirks_, which decides whether a table start tag closes
// an open p.
bool quirky_doctype(const DoctypeToken& d) {
  // The name is compared exactly, unlike the identifiers below, so it has to arrive in lower case.
  if (d.force_quirks || d.name != "html") return true;
  const std::string& pub = d.public_id;
  if (!d.public_missing) {
    // These three are matched as whole strings. As a prefix, "html" would also catch longer
    // identifiers that merely begin with those letters.
    if (eq_ignore_ascii_case(pub, "-//w3o//dtd w3 html strict 3.0//en//") ||
        eq_ignore_ascii_case(pub, "-/w3c/dtd html 4.0 transitional/en") ||
        eq_ignore_ascii_case(pub, "html")) {
      return true;
    }
    // The listed prefixes end in "//", which keeps version numbers apart: "-//W3C//DTD HTML 4.0
    // Transitional//EN" matches one of them, but the same identifier with 4.01 does not and goes
    // on to the test below.
    for (std::string_view prefix : kQuirkyPublicPrefixes) {
      if (starts_with_ignore_ascii_case(pub, prefix)) return true;
    }
    // The 4.01 frameset and transitional identifiers mean quirks only when no system identifier
    // came with them. With one present, the answer rests on the comparison in the last statement.
    if (d.system_missing &&
        (starts_with_ignore_ascii_case(pub, "-//w3c//dtd html 4.01 frameset//") ||
         starts_with_ignore_ascii_case(pub, "-//w3c//dtd html 4.01 transitional//"))) {
      return true;
    }
  }
  // Stands outside the public identifier block because it applies whether or not there was a
  // public identifier.
  return !d.system_missing &&
         eq_ignore_ascii_case(d.system_id,
                              "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd");
}

// Start tags that leave foreign content for HTML.
bool breaks_out_of_foreign_content(const TagToken& t) {
  // Font is judged by its attributes, not by its name alone. Without color, face or size it stays
  // in foreign content and is inserted there like any other foreign element.
  if (t.tag == Tag::Font) {
    return t.attribute("color") || t.attribute("face") || t.attribute("size");
  }
  return kBreakOutOfForeignContent.has(t.tag);
}

// The whitespace characters of a run, in order: what the frameset modes keep.
std::string whitespace_of(std::string_view text) {
  // Filters the entire run, not just its start: " a b" followed by a newline gives two spaces and
  // the newline. The result is a new string, so views of it end with the caller's copy.
  std::string space;
  for (char c : text) {
    if (is_ascii_whitespace(c)) space += c;
  }
  return space;
}

// A missing type counts as not hidden. Two rules depend on this: a hidden input is put straight
// into a table instead of being foster-parented, and in the body it leaves frameset_ok_ as it was.
bool is_hidden_input(const TagToken& t) {
  std::optional<std::string_view> type = t.attribute("type");
  return type && eq_ignore_ascii_case(*type, "hidden");
}

}  // namespace

// Hands the leading whitespace of a character token to `space`, leaving the
// rest (possibly empty) in t.text.
template <class F>
void TreeBuilder::take_leading_space(Token& t, F&& space) {
  // The callback takes no argument: it reads t.text, which is narrowed to the whitespace while it
  // runs, so a caller can hand the whole token to in_body. For "  ab" the callback sees the two
  // spaces and afterwards t.text is "ab". With no leading whitespace the callback is not run,
  // which matters because in_body reads the first character of its text.
  std::size_t n = leading_space(t.text);
  if (n == 0) return;
  std::string_view rest = t.text.substr(n);
  t.text = t.text.substr(0, n);
  space();
  t.text = rest;
}

// 13.2.6.4.1 The "initial" insertion mode
TreeBuilder::Step TreeBuilder::initial(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      // The token itself is trimmed, so a later mode that gets it again sees the text without this
      // whitespace. A run of nothing but whitespace is dropped and the mode stays, so a doctype
      // after it still counts.
      t.text.remove_prefix(leading_space(t.text));
      if (t.text.empty()) return Step::Done;
      break;
    case Kind::Comment:
      insert_comment(Document::document_node());
      return Step::Done;
    case Kind::Doctype:
      doc_.insert(Document::document_node(), doc_.create_leaf(NodeKind::Doctype), kNoNode);
      // The identifiers are used for this decision and are not passed to the node created above.
      quirks_ = quirky_doctype(*t.doctype);
      mode_ = Mode::BeforeHtml;
      return Step::Done;
    case Kind::Start:
    case Kind::End:
    case Kind::Eof:
      break;
  }
  // Reached by the first token that is neither whitespace, comment nor doctype: the document has
  // no doctype, which means quirks. The mode has to change before the token is reprocessed, or it
  // would come back here.
  quirks_ = true;
  mode_ = Mode::BeforeHtml;
  return Step::Reprocess;
}

// 13.2.6.4.2 The "before html" insertion mode
TreeBuilder::Step TreeBuilder::before_html(Token& t) {
  switch (t.kind) {
    case Kind::Doctype:
      return Step::Done;
    case Kind::Comment:
      insert_comment(Document::document_node());
      return Step::Done;
    case Kind::Chars:
      t.text.remove_prefix(leading_space(t.text));
      if (t.text.empty()) return Step::Done;
      break;
    case Kind::Start:
      if (t.tag->tag == Tag::Html) {
        // Done with create_element and doc_.insert instead of insert_element because the stack is
        // still empty and the parent has to be the document node.
        NodeId html = create_element(Namespace::Html, *t.tag);
        doc_.insert(Document::document_node(), html, kNoNode);
        push(html);
        mode_ = Mode::BeforeHead;
        return Step::Done;
      }
      break;
    case Kind::End:
      // These four end tags are let through to make up the missing html element and are then
      // reprocessed. Other end tags have nothing to close yet and are dropped.
      if (!one_of(t.tag->tag, {Tag::Head, Tag::Body, Tag::Html, Tag::Br})) return Step::Done;
      break;
    case Kind::Eof:
      break;
  }
  // Makes up the html element without attributes. Pushed first, it takes slot 0 of the stack.
  // after_body relies on that when it attaches comments to open_.at(0), and so do the tests that
  // compare top_slot() with 0 to keep html on the stack.
  NodeId html = doc_.create_element(Namespace::Html, Tag::Html, 0);
  doc_.insert(Document::document_node(), html, kNoNode);
  push(html);
  mode_ = Mode::BeforeHead;
  return Step::Reprocess;
}

// 13.2.6.4.3 The "before head" insertion mode
TreeBuilder::Step TreeBuilder::before_head(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      t.text.remove_prefix(leading_space(t.text));
      if (t.text.empty()) return Step::Done;
      break;
    case Kind::Comment:
      insert_comment();
      return Step::Done;
    case Kind::Doctype:
      return Step::Done;
    case Kind::Start:
      // in_body ignores an html start tag, so a repeated one changes neither the tree nor the
      // mode.
      if (t.tag->tag == Tag::Html) return in_body(t);
      if (t.tag->tag == Tag::Head) {
        // Kept in head_ because after_head has to put the same element back on the stack for late
        // head content.
        head_ = insert_element(Namespace::Html, *t.tag);
        mode_ = Mode::InHead;
        return Step::Done;
      }
      break;
    case Kind::End:
      if (!one_of(t.tag->tag, {Tag::Head, Tag::Body, Tag::Html, Tag::Br})) return Step::Done;
      break;
    case Kind::Eof:
      break;
  }
  // Makes up the head and passes the token on. For a document that starts with a p start tag,
  // initial sets quirks, before_html adds html, this adds head, in_head pops it, after_head adds
  // body, and in_body at last inserts the p.
  head_ = insert_html(Tag::Head);
  mode_ = Mode::InHead;
  return Step::Reprocess;
}

// 13.2.6.4.4 The "in head" insertion mode
TreeBuilder::Step TreeBuilder::in_head(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      // A run can straddle the end of the head: of a newline followed by "x", the newline goes
      // into the head, while "x" remains in the token, closes the head below and ends up in the
      // body.
      take_leading_space(t, [&] { insert_characters(t.text, t.stable); });
      if (t.text.empty()) return Step::Done;
      break;
    case Kind::Comment:
      insert_comment();
      return Step::Done;
    case Kind::Doctype:
      return Step::Done;
    case Kind::Start:
      switch (t.tag->tag) {
        case Tag::Html:
          return in_body(t);
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
          insert_void(*t.tag);
          return Step::Done;
        case Tag::Title:
          insert_raw_text(*t.tag, TokenizerState::Rcdata);
          return Step::Done;
        // With scripting on, noscript content is raw text: it arrives as characters for text_mode,
        // and tags inside it make no elements.
        case Tag::Noscript:
        case Tag::Noframes:
        case Tag::Style:
          insert_raw_text(*t.tag, TokenizerState::Rawtext);
          return Step::Done;
        case Tag::Script:
          insert_raw_text(*t.tag, TokenizerState::ScriptData);
          return Step::Done;
        case Tag::Template:
          insert_template(*t.tag);
          return Step::Done;
        case Tag::Head:
          return Step::Done;
        default:
          break;
      }
      break;
    case Kind::End:
      switch (t.tag->tag) {
        case Tag::Head:
          pop();
          mode_ = Mode::AfterHead;
          return Step::Done;
        case Tag::Body:
        case Tag::Html:
        case Tag::Br:
          break;
        case Tag::Template:
          end_template();
          return Step::Done;
        default:
          return Step::Done;
      }
      break;
    case Kind::Eof:
      break;
  }
  // Many other modes call in_head, but just with tokens that return above, so this pop meets the
  // head and not some unrelated element. Keep to that when routing another token here: falling
  // through from elsewhere would pop the wrong node and change the mode.
  pop();
  mode_ = Mode::AfterHead;
  return Step::Reprocess;
}

// 13.2.6.4.6 The "after head" insertion mode
TreeBuilder::Step TreeBuilder::after_head(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      take_leading_space(t, [&] { insert_characters(t.text, t.stable); });
      if (t.text.empty()) return Step::Done;
      break;
    case Kind::Comment:
      insert_comment();
      return Step::Done;
    case Kind::Doctype:
      return Step::Done;
    case Kind::Start:
      switch (t.tag->tag) {
        case Tag::Html:
          return in_body(t);
        case Tag::Body:
          insert_element(Namespace::Html, *t.tag);
          // An explicit body tag rules out a later frameset. The body made up at the end of this
          // method leaves the flag alone, so a frameset can still replace that one until real
          // content arrives.
          frameset_ok_ = false;
          mode_ = Mode::InBody;
          return Step::Done;
        case Tag::Frameset:
          insert_element(Namespace::Html, *t.tag);
          mode_ = Mode::InFrameset;
          return Step::Done;
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
        case Tag::Noframes:
        case Tag::Script:
        case Tag::Style:
        case Tag::Template:
        case Tag::Title: {
          // Puts the closed head back for the length of one in_head call, so that the element is
          // inserted into it. head_ is set on both ways out of before_head, so it is valid here.
          push(head_);
          Slot head = open_.top_slot();
          // The result can be ignored because in_head returns Done for each of the tags listed
          // above.
          in_head(t);
          // Removed by its slot and not popped, because in_head may have left a script, style,
          // title or template open above the head. That element stays open while the head goes
          // from under it.
          open_.remove(head);
          return Step::Done;
        }
        case Tag::Head:
          return Step::Done;
        default:
          break;
      }
      break;
    case Kind::End:
      if (t.tag->tag == Tag::Template) return in_head(t);
      if (!one_of(t.tag->tag, {Tag::Body, Tag::Html, Tag::Br})) return Step::Done;
      break;
    case Kind::Eof:
      break;
  }
  insert_html(Tag::Body);
  mode_ = Mode::InBody;
  return Step::Reprocess;
}

// 13.2.6.4.7 The "in body" insertion mode
TreeBuilder::Step TreeBuilder::in_body(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      // The first character speaks for the run: one that starts with NUL is dropped whole, so NULs
      // have to come in runs of their own. The text must not be empty, which is why callers check
      // for that first.
      if (t.text[0] == '\0') return Step::Done;
      // Has to come before the text goes in, so that the characters land inside the formatting
      // elements it reopens.
      reconstruct_formatting();
      insert_characters(t.text, t.stable);
      // Whitespace alone does not count as content, so a frameset start tag after it can still
      // replace the body.
      if (frameset_ok_ && leading_space(t.text) != t.text.size()) frameset_ok_ = false;
      return Step::Done;
    case Kind::Comment:
      insert_comment();
      return Step::Done;
    case Kind::Doctype:
      return Step::Done;
    case Kind::Start:
      return in_body_start_tag(t);
    case Kind::End:
      return in_body_end_tag(t);
    case Kind::Eof:
      // template_modes_ has entries while templates are open, so the end of input goes to
      // in_template, which closes them one at a time.
      if (!template_modes_.empty()) return in_template(t);
      return Step::Done;  // stop parsing
  }
  return Step::Done;
}

// The "in body" insertion mode: start tags.
TreeBuilder::Step TreeBuilder::in_body_start_tag(Token& t) {
  TagToken& tag = *t.tag;
  switch (tag.tag) {
    case Tag::Html:
      return Step::Done;  // its attributes are not kept
    case Tag::Base:
    case Tag::Basefont:
    case Tag::Bgsound:
    case Tag::Link:
    case Tag::Meta:
    case Tag::Noframes:
    case Tag::Script:
    case Tag::Style:
    case Tag::Template:
    case Tag::Title:
      return in_head(t);
    case Tag::Body:
      // A second body start tag makes no element. Its one effect is to rule out a later frameset,
      // and that only when a body really is the second element on the stack and no template is
      // open.
      if (NodeId second = second_element();
          second != kNoNode && is_html(second, Tag::Body) && !has_open(Tag::Template)) {
        frameset_ok_ = false;
      }
      return Step::Done;
    case Tag::Frameset:
      // A frameset may take the body's place only while frameset_ok_ holds, that is, while nothing
      // seen so far counts as content.
      if (NodeId second = second_element();
          second == kNoNode || !is_html(second, Tag::Body) || !frameset_ok_) {
        return Step::Done;
      } else {
        // Detaching takes the body and what is under it out of the tree, but its stack entries
        // remain. The loop that follows pops down to html in slot 0, so the frameset is inserted
        // as a child of html.
        doc_.detach(second);
      }
      while (open_.top_slot() > 0) pop();
      insert_element(Namespace::Html, tag);
      mode_ = Mode::InFrameset;
      return Step::Done;
    case Tag::Address:
    case Tag::Article:
    case Tag::Aside:
    case Tag::Blockquote:
    case Tag::Center:
    case Tag::Details:
    case Tag::Dialog:
    case Tag::Dir:
    case Tag::Div:
    case Tag::Dl:
    case Tag::Fieldset:
    case Tag::Figcaption:
    case Tag::Figure:
    case Tag::Footer:
    case Tag::Header:
    case Tag::Hgroup:
    case Tag::Main:
    case Tag::Menu:
    case Tag::Nav:
    case Tag::Ol:
    case Tag::P:
    case Tag::Search:
    case Tag::Section:
    case Tag::Summary:
    case Tag::Ul:
      // A p cannot hold these elements, so an open one ends first: a div start tag inside a p
      // yields two siblings, not a nested div.
      close_p_if_in_button_scope();
      insert_element(Namespace::Html, tag);
      return Step::Done;
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6:
      close_p_if_in_button_scope();
      // Only a heading that is the current node is closed. An h2 directly after an open h1 becomes
      // its sibling, but with a span open inside the h1 the h2 nests.
      if (one_of_html(current(), kHeadings)) pop();
      insert_element(Namespace::Html, tag);
      return Step::Done;
    case Tag::Pre:
    case Tag::Listing:
      close_p_if_in_button_scope();
      insert_element(Namespace::Html, tag);
      // Makes a newline directly after the tag be left out of the element's text, as the standard
      // asks.
      skip_newline_ = true;
      frameset_ok_ = false;
      return Step::Done;
    case Tag::Form:
      // Forms do not nest: while form_ is set, a further form tag is ignored. Inside a template
      // that limit is lifted, and the new form is not recorded in form_, so the outer form keeps
      // its pointer.
      if (form_ != kNoNode && !has_open(Tag::Template)) return Step::Done;
      close_p_if_in_button_scope();
      if (NodeId form = insert_element(Namespace::Html, tag); !has_open(Tag::Template))
        form_ = form;
      return Step::Done;
    case Tag::Li:
    case Tag::Dd:
    case Tag::Dt:
      list_item_start(tag);
      return Step::Done;
    case Tag::Plaintext:
      close_p_if_in_button_scope();
      insert_element(Namespace::Html, tag);
      // The tokenizer has no way out of this state, so the rest of the input arrives as text.
      // mode_ can therefore stay as it is.
      tokenizer_->set_state(TokenizerState::Plaintext);
      return Step::Done;
    case Tag::Button:
      // Buttons do not nest either: the open one, with everything above it, is closed before the
      // new one is inserted.
      if (in_scope(Tag::Button, Scope::Default)) {
        generate_implied_end_tags();
        pop_until(Tag::Button);
      }
      reconstruct_formatting();
      insert_element(Namespace::Html, tag);
      frameset_ok_ = false;
      return Step::Done;
    case Tag::A: {
      if (EntryId e = formatting_.last_after_marker(Tag::A); e != kNoEntry) {
        // The node is noted now because the calls below may erase entry e or put it to another
        // use. That is why both live and node are compared afterwards.
        NodeId a = formatting_[e].node;
        // Both methods are given the start tag and treat it as if it were the end tag of the open
        // link.
        if (!adoption_agency(tag)) any_other_end_tag(tag);
        // The adoption agency leaves the element open and in the list only when
        // it was not in scope.
        if (formatting_[e].live && formatting_[e].node == a) {
          // The slot in the entry means something only while the element is on the stack, hence
          // the test. Both removals have to happen before reconstruct_formatting, which would
          // otherwise reopen the old link around the new one.
          if (on_stack(a)) open_.remove(formatting_[e].slot);
          formatting_.erase(e);
        }
      }
      reconstruct_formatting();
      push_formatting(insert_element(Namespace::Html, tag), tag);
      return Step::Done;
    }
    case Tag::B:
    case Tag::Big:
    case Tag::Code:
    case Tag::Em:
    case Tag::Font:
    case Tag::I:
    case Tag::S:
    case Tag::Small:
    case Tag::Strike:
    case Tag::Strong:
    case Tag::Tt:
    case Tag::U:
      // Earlier formatting is reopened first, so the new element nests inside it and follows it in
      // the list. This order is what later reconstruction repeats.
      reconstruct_formatting();
      push_formatting(insert_element(Namespace::Html, tag), tag);
      return Step::Done;
    case Tag::Nobr:
      // This first call can itself reopen a nobr, so it has to precede the scope test. Closing
      // that nobr may close other formatting elements too, and the second call reopens those.
      reconstruct_formatting();
      if (in_scope(Tag::Nobr, Scope::Default)) {
        if (!adoption_agency(tag)) any_other_end_tag(tag);
        reconstruct_formatting();
      }
      push_formatting(insert_element(Namespace::Html, tag), tag);
      return Step::Done;
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      reconstruct_formatting();
      insert_element(Namespace::Html, tag);
      // The marker stops formatting opened inside the element from being reopened outside it. The
      // matching end tag clears the list back to this marker.
      formatting_.push_marker();
      frameset_ok_ = false;
      return Step::Done;
    case Tag::Table:
      // In quirks mode the p stays open and the table becomes its child; otherwise the table
      // becomes its sibling.
      if (!quirks_) close_p_if_in_button_scope();
      insert_element(Namespace::Html, tag);
      frameset_ok_ = false;
      mode_ = Mode::InTable;
      return Step::Done;
    case Tag::Area:
    case Tag::Br:
    case Tag::Embed:
    case Tag::Img:
    case Tag::Keygen:
    case Tag::Wbr:
      reconstruct_formatting();
      insert_void(tag);
      frameset_ok_ = false;
      return Step::Done;
    case Tag::Input:
      // An input does not go inside a select: it closes the select and everything above it, and is
      // inserted after it.
      if (in_scope(Tag::Select, Scope::Default)) pop_until(Tag::Select);
      reconstruct_formatting();
      insert_void(tag);
      if (!is_hidden_input(tag)) frameset_ok_ = false;
      return Step::Done;
    case Tag::Param:
    case Tag::Source:
    case Tag::Track:
      insert_void(tag);
      return Step::Done;
    case Tag::Hr:
      close_p_if_in_button_scope();
      // Closes an open option and optgroup, so that inside a select the hr becomes a child of the
      // select and not of the option.
      if (in_scope(Tag::Select, Scope::Default)) generate_implied_end_tags();
      insert_void(tag);
      frameset_ok_ = false;
      return Step::Done;
    case Tag::Image:
      // Rewrites the token as an img start tag. Tag and name both change, to keep the two in
      // agreement, and the next round takes the Img case.
      tag.tag = Tag::Img;
      tag.name = "img";
      return Step::Reprocess;
    case Tag::Textarea:
      insert_element(Namespace::Html, tag);
      skip_newline_ = true;
      tokenizer_->set_state(TokenizerState::Rcdata);
      // Must be saved before mode_ is overwritten: text_mode returns to original_mode_, and with
      // the order reversed it would return to Text and stay there.
      original_mode_ = mode_;
      frameset_ok_ = false;
      mode_ = Mode::Text;
      return Step::Done;
    case Tag::Xmp:
      close_p_if_in_button_scope();
      reconstruct_formatting();
      frameset_ok_ = false;
      insert_raw_text(tag, TokenizerState::Rawtext);
      return Step::Done;
    case Tag::Iframe:
      frameset_ok_ = false;
      insert_raw_text(tag, TokenizerState::Rawtext);
      return Step::Done;
    case Tag::Noembed:
    case Tag::Noscript:
      insert_raw_text(tag, TokenizerState::Rawtext);
      return Step::Done;
    case Tag::Select:
      // Inside an open select this start tag acts as an end tag: it closes the select and opens no
      // new one.
      if (in_scope(Tag::Select, Scope::Default)) {
        pop_until(Tag::Select);
        return Step::Done;
      }
      reconstruct_formatting();
      insert_element(Namespace::Html, tag);
      frameset_ok_ = false;
      return Step::Done;
    case Tag::Option:
    case Tag::Optgroup:
      if (in_scope(Tag::Select, Scope::Default)) {
        // A new option ends the previous option but stays in its optgroup; a new optgroup ends
        // both. With select, optgroup and option open, an option tag pops one element and an
        // optgroup tag pops two. Outside a select only an option that is the current node is
        // closed.
        generate_implied_end_tags(tag.tag == Tag::Option ? Tag::Optgroup : Tag::Unknown);
      } else if (is_html(current(), Tag::Option)) {
        pop();
      }
      reconstruct_formatting();
      insert_element(Namespace::Html, tag);
      return Step::Done;
    case Tag::Rb:
    case Tag::Rtc:
      if (in_scope(Tag::Ruby, Scope::Default)) generate_implied_end_tags();
      insert_element(Namespace::Html, tag);
      return Step::Done;
    case Tag::Rp:
    case Tag::Rt:
      // rp and rt leave an open rtc alone and so can nest in it, whereas rb and rtc above close it
      // too.
      if (in_scope(Tag::Ruby, Scope::Default)) generate_implied_end_tags(Tag::Rtc);
      insert_element(Namespace::Html, tag);
      return Step::Done;
    case Tag::Math:
    case Tag::Svg:
      reconstruct_formatting();
      insert_element(tag.tag == Tag::Math ? Namespace::MathMl : Namespace::Svg, tag);
      // A self-closing svg or math gets no end tag, so it must leave the stack at once or the
      // content after it would be taken as foreign.
      if (tag.self_closing) pop();
      return Step::Done;
    case Tag::Caption:
    case Tag::Col:
    case Tag::Colgroup:
    case Tag::Frame:
    case Tag::Head:
    case Tag::Tbody:
    case Tag::Td:
    case Tag::Tfoot:
    case Tag::Th:
    case Tag::Thead:
    case Tag::Tr:
      // Table parts outside a table make no element, and their contents then land in whatever is
      // open.
      return Step::Done;
    default:
      reconstruct_formatting();
      insert_element(Namespace::Html, tag);
      return Step::Done;
  }
}

// The "in body" insertion mode: end tags.
TreeBuilder::Step TreeBuilder::in_body_end_tag(Token& t) {
  TagToken& tag = *t.tag;
  switch (tag.tag) {
    case Tag::Template:
      return in_head(t);
    case Tag::Body:
      // The body is not popped, only the mode changes. Content that follows the end tag can thus
      // still be put into the open body.
      if (in_scope(Tag::Body, Scope::Default)) mode_ = Mode::AfterBody;
      return Step::Done;
    case Tag::Html:
      if (!in_scope(Tag::Body, Scope::Default)) return Step::Done;
      // The tag is reprocessed so that after_body sees it and moves on to AfterAfterBody, just as
      // if a body end tag had come first.
      mode_ = Mode::AfterBody;
      return Step::Reprocess;
    case Tag::Address:
    case Tag::Article:
    case Tag::Aside:
    case Tag::Blockquote:
    case Tag::Button:
    case Tag::Center:
    case Tag::Details:
    case Tag::Dialog:
    case Tag::Dir:
    case Tag::Div:
    case Tag::Dl:
    case Tag::Fieldset:
    case Tag::Figcaption:
    case Tag::Figure:
    case Tag::Footer:
    case Tag::Header:
    case Tag::Hgroup:
    case Tag::Listing:
    case Tag::Main:
    case Tag::Menu:
    case Tag::Nav:
    case Tag::Ol:
    case Tag::Pre:
    case Tag::Search:
    case Tag::Section:
    case Tag::Select:
    case Tag::Summary:
    case Tag::Ul:
      // close_element does nothing when the tag is not in scope, so stray end tags are ignored.
      close_element(tag.tag, Scope::Default);
      return Step::Done;
    case Tag::Form:
      if (!has_open(Tag::Template)) {
        NodeId form = form_;
        // The pointer is cleared even if the end tag is ignored below, so a later form start tag
        // is accepted again.
        form_ = kNoNode;
        if (form == kNoNode || !on_stack(form)) return Step::Done;
        // Without a template open, every open form was the form element
        // pointer when it opened, so the topmost is this one.
        Slot s = open_.top(Tag::Form);
        // A scope boundary above the form, such as a table cell, hides it, and the end tag then
        // closes nothing.
        if (Slot end = open_.top_scope_boundary(); end != kNoSlot && end > s) return Step::Done;
        generate_implied_end_tags();
        // Takes out the form alone. With form and div open, the form's end tag leaves the div on
        // the stack, and further content goes on into that div.
        open_.remove(s);
        return Step::Done;
      }
      close_element(Tag::Form, Scope::Default);
      return Step::Done;
    case Tag::P:
      // An end tag without an open p produces an empty p element: it is inserted here and closed
      // by the next call.
      if (!in_scope(Tag::P, Scope::Button)) insert_html(Tag::P);
      close_p();
      return Step::Done;
    case Tag::Li:
      // li is excepted from the implied end tags. Otherwise the li to be closed would already be
      // popped by them, and the pop up to the topmost li would then take an outer one as well.
      close_element(Tag::Li, Scope::ListItem, Tag::Li);
      return Step::Done;
    case Tag::Dd:
    case Tag::Dt:
      close_element(tag.tag, Scope::Default, tag.tag);
      return Step::Done;
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6:
      if (!heading_in_scope()) return Step::Done;
      generate_implied_end_tags();
      // The levels need not agree: an h3 end tag closes an open h2, because the topmost heading of
      // any level is the target.
      pop_until_slot(open_.top_of(kHeadingElements));
      return Step::Done;
    case Tag::A:
    case Tag::B:
    case Tag::Big:
    case Tag::Code:
    case Tag::Em:
    case Tag::Font:
    case Tag::I:
    case Tag::Nobr:
    case Tag::S:
    case Tag::Small:
    case Tag::Strike:
    case Tag::Strong:
    case Tag::Tt:
    case Tag::U:
      if (!adoption_agency(tag)) any_other_end_tag(tag);
      return Step::Done;
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      // The list is cleared only if the element was really closed. Clearing for a stray end tag
      // would drop entries up to a marker that belongs to something else.
      if (close_element(tag.tag, Scope::Default)) formatting_.clear_to_marker();
      return Step::Done;
    case Tag::Br: {
      // A br end tag is treated as a br start tag without attributes. The token is turned round in
      // place, and a new Token is needed because t still has the kind End. Both share the one
      // TagToken.
      tag.end = false;
      tag.clear_attributes();
      Token start{Kind::Start, {}, false, &tag};
      return in_body_start_tag(start);
    }
    default:
      any_other_end_tag(tag);
      return Step::Done;
  }
}

// 13.2.6.4.8 The "text" insertion mode
TreeBuilder::Step TreeBuilder::text_mode(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      insert_characters(t.text, t.stable);
      return Step::Done;
    case Kind::Eof:
      // An element cut off by the end of input is closed, and the end of file is then reprocessed
      // because the original mode still has to act on it, for instance to close templates.
      pop();
      mode_ = original_mode_;
      return Step::Reprocess;
    case Kind::End:
      // The name is not compared: in these tokenizer states only the matching end tag comes
      // through as a tag.
      pop();
      mode_ = original_mode_;
      return Step::Done;
    case Kind::Start:
    case Kind::Comment:
    case Kind::Doctype:
      return Step::Done;
  }
  return Step::Done;
}

// 13.2.6.4.9 The "in table" insertion mode
TreeBuilder::Step TreeBuilder::in_table(Token& t) {
  switch (t.kind) {
    case Kind::Chars: {
      const Node& n = node(current());
      if (n.ns == Namespace::Html &&
          one_of(n.tag, {Tag::Table, Tag::Tbody, Tag::Template, Tag::Tfoot, Tag::Thead, Tag::Tr})) {
        pending_table_text_.clear();
        pending_table_text_has_content_ = false;
        // mode_ need not be InTable here, since in_table_body and in_row pass tokens on to this
        // method. Saving it lets in_table_text return to the right one. Text under any other
        // current node is foster-parented directly.
        original_mode_ = mode_;
        mode_ = Mode::InTableText;
        return Step::Reprocess;
      }
      break;
    }
    case Kind::Comment:
      insert_comment();
      return Step::Done;
    case Kind::Doctype:
      return Step::Done;
    case Kind::Start:
      switch (t.tag->tag) {
        case Tag::Caption:
          clear_stack_back_to(kTableContext);
          // Paired with clear_to_marker when the caption closes, so that formatting does not leak
          // out of the caption.
          formatting_.push_marker();
          insert_element(Namespace::Html, *t.tag);
          mode_ = Mode::InCaption;
          return Step::Done;
        case Tag::Colgroup:
          clear_stack_back_to(kTableContext);
          insert_element(Namespace::Html, *t.tag);
          mode_ = Mode::InColumnGroup;
          return Step::Done;
        case Tag::Col:
          clear_stack_back_to(kTableContext);
          // Makes up the missing colgroup and lets in_column_group insert the col.
          insert_html(Tag::Colgroup);
          mode_ = Mode::InColumnGroup;
          return Step::Reprocess;
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          clear_stack_back_to(kTableContext);
          insert_element(Namespace::Html, *t.tag);
          mode_ = Mode::InTableBody;
          return Step::Done;
        case Tag::Td:
        case Tag::Th:
        case Tag::Tr:
          clear_stack_back_to(kTableContext);
          // Each missing level is made up by the mode in charge of it. A td directly in a table
          // gets a tbody here, a tr from in_table_body, and is inserted by in_row on the third
          // pass.
          insert_html(Tag::Tbody);
          mode_ = Mode::InTableBody;
          return Step::Reprocess;
        case Tag::Table:
          // A table start tag here ends the open table, and when processed again makes a sibling,
          // not a nested table. Without a table in scope it is dropped, as nothing could be closed
          // and reprocessing would not end.
          if (!in_scope(Tag::Table, Scope::Table)) return Step::Done;
          pop_until(Tag::Table);
          reset_insertion_mode();
          return Step::Reprocess;
        case Tag::Style:
        case Tag::Script:
        case Tag::Template:
          return in_head(t);
        case Tag::Input:
          // A visible input leaves the switch and is foster-parented; a hidden one stays where it
          // stands in the table.
          if (!is_hidden_input(*t.tag)) break;
          insert_void(*t.tag);
          return Step::Done;
        case Tag::Form:
          if (has_open(Tag::Template) || form_ != kNoNode) return Step::Done;
          form_ = insert_element(Namespace::Html, *t.tag);
          // The form is popped at once and so stays empty, but form_ keeps pointing to it until a
          // form end tag. Until then, further form tags are ignored.
          pop();
          return Step::Done;
        default:
          break;
      }
      break;
    case Kind::End:
      switch (t.tag->tag) {
        case Tag::Table:
          if (!in_scope(Tag::Table, Scope::Table)) return Step::Done;
          pop_until(Tag::Table);
          reset_insertion_mode();
          return Step::Done;
        case Tag::Body:
        case Tag::Caption:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Html:
        case Tag::Tbody:
        case Tag::Td:
        case Tag::Tfoot:
        case Tag::Th:
        case Tag::Thead:
        case Tag::Tr:
          return Step::Done;
        case Tag::Template:
          return in_head(t);
        default:
          break;
      }
      break;
    case Kind::Eof:
      return in_body(t);
  }
  return with_foster_parenting(t);
}

TreeBuilder::Step TreeBuilder::with_foster_parenting(Token& t) {
  // The flag covers this one call of in_body and changes where insertions go. It must be off again
  // on return, because later tokens that belong in the table would otherwise be moved out of it.
  foster_parenting_ = true;
  Step step = in_body(t);
  foster_parenting_ = false;
  return step;
}

// 13.2.6.4.10 The "in table text" insertion mode
TreeBuilder::Step TreeBuilder::in_table_text(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      if (t.text[0] == '\0') return Step::Done;
      // Text is collected over several tokens because its place depends on all of it. The runs "
      // ", "x" and " " are foster-parented together as " x "; if only whitespace came, it would
      // stay in the table.
      pending_table_text_.append(t.text);
      if (!pending_table_text_has_content_ && leading_space(t.text) != t.text.size()) {
        pending_table_text_has_content_ = true;
      }
      return Step::Done;
    case Kind::Start:
    case Kind::End:
    case Kind::Comment:
    case Kind::Doctype:
    case Kind::Eof:
      break;
  }
  // The token is a view of pending_table_text_, so the string may be cleared only after the
  // insertion, and stable is false because the text does not lie in the input.
  Token chars{Kind::Chars, pending_table_text_, false};
  if (!chars.text.empty()) {
    if (pending_table_text_has_content_) {
      with_foster_parenting(chars);
    } else {
      insert_characters(chars.text, false);
    }
  }
  pending_table_text_.clear();
  // The token that ended the text has not been acted on yet. It goes back to the table mode that
  // was in force before, after the text, so document order is kept.
  mode_ = original_mode_;
  return Step::Reprocess;
}

// 13.2.6.4.11 The "in caption" insertion mode
TreeBuilder::Step TreeBuilder::in_caption(Token& t) {
  // Reports whether a caption was closed. If not, the mode is unchanged and the token must be
  // dropped, since reprocessing it would lead straight back here.
  auto close_caption = [&] {
    if (!in_scope(Tag::Caption, Scope::Table)) return false;
    generate_implied_end_tags();
    pop_until(Tag::Caption);
    formatting_.clear_to_marker();
    mode_ = Mode::InTable;
    return true;
  };
  switch (t.kind) {
    case Kind::Start:
      switch (t.tag->tag) {
        case Tag::Caption:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Tbody:
        case Tag::Td:
        case Tag::Tfoot:
        case Tag::Th:
        case Tag::Thead:
        case Tag::Tr:
          return close_caption() ? Step::Reprocess : Step::Done;
        default:
          break;
      }
      break;
    case Kind::End:
      switch (t.tag->tag) {
        case Tag::Caption:
          close_caption();
          return Step::Done;
        case Tag::Table:
          return close_caption() ? Step::Reprocess : Step::Done;
        case Tag::Body:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Html:
        case Tag::Tbody:
        case Tag::Td:
        case Tag::Tfoot:
        case Tag::Th:
        case Tag::Thead:
        case Tag::Tr:
          return Step::Done;
        default:
          break;
      }
      break;
    case Kind::Chars:
    case Kind::Comment:
    case Kind::Doctype:
    case Kind::Eof:
      break;
  }
  return in_body(t);
}

// 13.2.6.4.12 The "in column group" insertion mode
TreeBuilder::Step TreeBuilder::in_column_group(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      take_leading_space(t, [&] { insert_characters(t.text, t.stable); });
      if (t.text.empty()) return Step::Done;
      break;
    case Kind::Comment:
      insert_comment();
      return Step::Done;
    case Kind::Doctype:
      return Step::Done;
    case Kind::Start:
      if (t.tag->tag == Tag::Html) return in_body(t);
      if (t.tag->tag == Tag::Col) {
        insert_void(*t.tag);
        return Step::Done;
      }
      if (t.tag->tag == Tag::Template) return in_head(t);
      break;
    case Kind::End:
      if (t.tag->tag == Tag::Colgroup) {
        // The current node can be something else, such as a template whose first col switched
        // in_template to this mode. There is no colgroup to close then.
        if (!is_html(current(), Tag::Colgroup)) return Step::Done;
        pop();
        mode_ = Mode::InTable;
        return Step::Done;
      }
      if (t.tag->tag == Tag::Col) return Step::Done;
      if (t.tag->tag == Tag::Template) return in_head(t);
      break;
    case Kind::Eof:
      return in_body(t);
  }
  // The same case for other tokens: in a template holding a col, a following div is dropped
  // because no colgroup can be closed to get back to the table.
  if (!is_html(current(), Tag::Colgroup)) return Step::Done;
  pop();
  mode_ = Mode::InTable;
  return Step::Reprocess;
}

// 13.2.6.4.13 The "in table body" insertion mode
TreeBuilder::Step TreeBuilder::in_table_body(Token& t) {
  // A row group of any of the three kinds will do, because the tags that use this test close
  // whichever one is open.
  auto body_in_scope = [&] {
    return in_scope(Tag::Tbody, Scope::Table) || in_scope(Tag::Thead, Scope::Table) ||
           in_scope(Tag::Tfoot, Scope::Table);
  };
  auto clear = [&] { clear_stack_back_to(kTableBodyContext); };
  switch (t.kind) {
    case Kind::Start:
      switch (t.tag->tag) {
        case Tag::Tr:
          clear();
          insert_element(Namespace::Html, *t.tag);
          mode_ = Mode::InRow;
          return Step::Done;
        case Tag::Th:
        case Tag::Td:
          clear();
          insert_html(Tag::Tr);
          mode_ = Mode::InRow;
          return Step::Reprocess;
        case Tag::Caption:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          if (!body_in_scope()) return Step::Done;
          // clear pops down to the row group, and pop then removes the group itself. The order
          // matters: a lone pop would take only an element left open inside it.
          clear();
          pop();
          mode_ = Mode::InTable;
          return Step::Reprocess;
        default:
          break;
      }
      break;
    case Kind::End:
      switch (t.tag->tag) {
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          if (!in_scope(t.tag->tag, Scope::Table)) return Step::Done;
          clear();
          pop();
          mode_ = Mode::InTable;
          return Step::Done;
        case Tag::Table:
          if (!body_in_scope()) return Step::Done;
          clear();
          pop();
          mode_ = Mode::InTable;
          return Step::Reprocess;
        case Tag::Body:
        case Tag::Caption:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Html:
        case Tag::Td:
        case Tag::Th:
        case Tag::Tr:
          return Step::Done;
        default:
          break;
      }
      break;
    case Kind::Chars:
    case Kind::Comment:
    case Kind::Doctype:
    case Kind::Eof:
      break;
  }
  // in_table runs with mode_ still at InTableBody, so tokens that open nothing new leave the
  // parser in this mode.
  return in_table(t);
}

// 13.2.6.4.14 The "in row" insertion mode
TreeBuilder::Step TreeBuilder::in_row(Token& t) {
  // Returns false without touching the mode when no tr is in scope, for example in a template that
  // started with a td. Callers then drop the token, as reprocessing would bring it back unchanged.
  auto close_row = [&] {
    if (!in_scope(Tag::Tr, Scope::Table)) return false;
    clear_stack_back_to(kTableRowContext);
    pop();
    mode_ = Mode::InTableBody;
    return true;
  };
  switch (t.kind) {
    case Kind::Start:
      switch (t.tag->tag) {
        case Tag::Th:
        case Tag::Td:
          clear_stack_back_to(kTableRowContext);
          insert_element(Namespace::Html, *t.tag);
          mode_ = Mode::InCell;
          // Shuts off formatting opened before the cell from being reopened inside it, and vice
          // versa. Both ways of closing a cell clear back to this marker.
          formatting_.push_marker();
          return Step::Done;
        case Tag::Caption:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
        case Tag::Tr:
          return close_row() ? Step::Reprocess : Step::Done;
        default:
          break;
      }
      break;
    case Kind::End:
      switch (t.tag->tag) {
        case Tag::Tr:
          close_row();
          return Step::Done;
        case Tag::Table:
          return close_row() ? Step::Reprocess : Step::Done;
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          // Checked separately from the row: with a tr open in a tbody, a thead end tag must be
          // ignored and not close the row.
          if (!in_scope(t.tag->tag, Scope::Table)) return Step::Done;
          return close_row() ? Step::Reprocess : Step::Done;
        case Tag::Body:
        case Tag::Caption:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Html:
        case Tag::Td:
        case Tag::Th:
          return Step::Done;
        default:
          break;
      }
      break;
    case Kind::Chars:
    case Kind::Comment:
    case Kind::Doctype:
    case Kind::Eof:
      break;
  }
  return in_table(t);
}

// 13.2.6.4.15 The "in cell" insertion mode
TreeBuilder::Step TreeBuilder::in_cell(Token& t) {
  // Closes the open cell, be it td or th, by popping to whichever of the two stands higher on the
  // stack. Callers test the scope beforehand, since this does not.
  auto close_cell = [&] {
    generate_implied_end_tags();
    pop_until_slot(higher(open_.top(Tag::Td), open_.top(Tag::Th)));
    formatting_.clear_to_marker();
    mode_ = Mode::InRow;
  };
  switch (t.kind) {
    case Kind::End:
      switch (t.tag->tag) {
        case Tag::Td:
        case Tag::Th:
          // Tests for the cell kind named by the tag, so a td end tag does not close an open th.
          if (!in_scope(t.tag->tag, Scope::Table)) return Step::Done;
          generate_implied_end_tags();
          pop_until(t.tag->tag);
          formatting_.clear_to_marker();
          mode_ = Mode::InRow;
          return Step::Done;
        case Tag::Body:
        case Tag::Caption:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Html:
          return Step::Done;
        case Tag::Table:
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
        case Tag::Tr:
          if (!in_scope(t.tag->tag, Scope::Table)) return Step::Done;
          // Closes just the cell and leaves the rest to the next modes. A table end tag in a cell
          // passes through InCell, InRow, InTableBody and InTable, and each closes its own level
          // before the table is popped.
          close_cell();
          return Step::Reprocess;
        default:
          break;
      }
      break;
    case Kind::Start:
      switch (t.tag->tag) {
        case Tag::Caption:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Tbody:
        case Tag::Td:
        case Tag::Tfoot:
        case Tag::Th:
        case Tag::Thead:
        case Tag::Tr:
          if (!in_scope(Tag::Td, Scope::Table) && !in_scope(Tag::Th, Scope::Table)) {
            return Step::Done;
          }
          close_cell();
          return Step::Reprocess;
        default:
          break;
      }
      break;
    case Kind::Chars:
    case Kind::Comment:
    case Kind::Doctype:
    case Kind::Eof:
      break;
  }
  return in_body(t);
}

// The "in template" insertion mode
TreeBuilder::Step TreeBuilder::in_template(Token& t) {
  // The first telling start tag decides how the template's content is parsed. The choice is stored
  // in template_modes_ as well as mode_, so that resetting the insertion mode inside this template
  // finds it again.
  auto switch_to = [&](Mode mode) {
    template_modes_.back() = mode;
    mode_ = mode;
    return Step::Reprocess;
  };
  switch (t.kind) {
    case Kind::Chars:
    case Kind::Comment:
    case Kind::Doctype:
      return in_body(t);
    case Kind::Start:
      switch (t.tag->tag) {
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
        case Tag::Noframes:
        case Tag::Script:
        case Tag::Style:
        case Tag::Template:
        case Tag::Title:
          return in_head(t);
        case Tag::Caption:
        case Tag::Colgroup:
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          return switch_to(Mode::InTable);
        case Tag::Col:
          return switch_to(Mode::InColumnGroup);
        case Tag::Tr:
          return switch_to(Mode::InTableBody);
        case Tag::Td:
        case Tag::Th:
          return switch_to(Mode::InRow);
        default:
          return switch_to(Mode::InBody);
      }
    case Kind::End:
      if (t.tag->tag == Tag::Template) return in_head(t);
      return Step::Done;
    case Kind::Eof:
      if (!has_open(Tag::Template)) return Step::Done;  // stop parsing
      // Closes one template per round. template_modes_ loses one entry for each, and reprocessing
      // brings the end of file back for the next: two nested templates take two rounds before
      // parsing stops.
      pop_until(Tag::Template);
      formatting_.clear_to_marker();
      template_modes_.pop_back();
      reset_insertion_mode();
      return Step::Reprocess;
  }
  return Step::Done;
}

// The "after body" insertion mode
TreeBuilder::Step TreeBuilder::after_body(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      // The body is still on the stack, so in_body puts this whitespace there, and the mode stays
      // AfterBody.
      take_leading_space(t, [&] { in_body(t); });
      if (t.text.empty()) return Step::Done;
      break;
    case Kind::Comment:
      // Slot 0 is the html element: the comment becomes its child, after the body, and not a child
      // of the current node.
      insert_comment(open_.at(0));
      return Step::Done;
    case Kind::Doctype:
      return Step::Done;
    case Kind::Start:
      if (t.tag->tag == Tag::Html) return in_body(t);
      break;
    case Kind::End:
      if (t.tag->tag == Tag::Html) {
        mode_ = Mode::AfterAfterBody;
        return Step::Done;
      }
      break;
    case Kind::Eof:
      return Step::Done;
  }
  // Content after the end of the body reopens nothing; it simply continues in the element that was
  // left open.
  mode_ = Mode::InBody;
  return Step::Reprocess;
}

// The "in frameset" insertion mode. In the frameset modes only whitespace among
// the characters is kept.
TreeBuilder::Step TreeBuilder::in_frameset(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      insert_frameset_space(t.text);
      return Step::Done;
    case Kind::Comment:
      insert_comment();
      return Step::Done;
    case Kind::Doctype:
      return Step::Done;
    case Kind::Start:
      switch (t.tag->tag) {
        case Tag::Html:
          return in_body(t);
        case Tag::Frameset:
          insert_element(Namespace::Html, *t.tag);
          return Step::Done;
        case Tag::Frame:
          insert_void(*t.tag);
          return Step::Done;
        case Tag::Noframes:
          return in_head(t);
        default:
          return Step::Done;
      }
    case Kind::End:
      // The slot test keeps the html element on the stack when there is no frameset to close.
      if (t.tag->tag == Tag::Frameset && open_.top_slot() > 0) {
        pop();
        // With nested framesets, only the end of the outermost one leaves this mode.
        if (!is_html(current(), Tag::Frameset)) mode_ = Mode::AfterFrameset;
      }
      return Step::Done;
    case Kind::Eof:
      return Step::Done;
  }
  return Step::Done;
}

// The "after frameset" insertion mode
TreeBuilder::Step TreeBuilder::after_frameset(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      insert_frameset_space(t.text);
      return Step::Done;
    case Kind::Comment:
      insert_comment();
      return Step::Done;
    case Kind::Doctype:
      return Step::Done;
    case Kind::Start:
      if (t.tag->tag == Tag::Html) return in_body(t);
      if (t.tag->tag == Tag::Noframes) return in_head(t);
      return Step::Done;
    case Kind::End:
      if (t.tag->tag == Tag::Html) mode_ = Mode::AfterAfterFrameset;
      return Step::Done;
    case Kind::Eof:
      return Step::Done;
  }
  return Step::Done;
}

// The "after after body" insertion mode
TreeBuilder::Step TreeBuilder::after_after_body(Token& t) {
  switch (t.kind) {
    case Kind::Comment:
      // The html element has ended by now, so the comment goes under the document node, unlike in
      // after_body.
      insert_comment(Document::document_node());
      return Step::Done;
    case Kind::Doctype:
      return in_body(t);
    case Kind::Chars:
      take_leading_space(t, [&] { in_body(t); });
      if (t.text.empty()) return Step::Done;
      break;
    case Kind::Start:
      if (t.tag->tag == Tag::Html) return in_body(t);
      break;
    case Kind::End:
      break;
    case Kind::Eof:
      return Step::Done;
  }
  mode_ = Mode::InBody;
  return Step::Reprocess;
}

// The "after after frameset" insertion mode
TreeBuilder::Step TreeBuilder::after_after_frameset(Token& t) {
  switch (t.kind) {
    case Kind::Comment:
      insert_comment(Document::document_node());
      return Step::Done;
    case Kind::Doctype:
      return in_body(t);
    case Kind::Chars: {
      std::string space = whitespace_of(t.text);
      // in_body reads the first character, so it must not be given an empty string.
      if (space.empty()) return Step::Done;
      // Marked as not stable because the string is local and gone when this method returns.
      Token s{Kind::Chars, space, false};
      return in_body(s);
    }
    case Kind::Start:
      if (t.tag->tag == Tag::Html) return in_body(t);
      if (t.tag->tag == Tag::Noframes) return in_head(t);
      return Step::Done;
    case Kind::End:
    case Kind::Eof:
      return Step::Done;
  }
  return Step::Done;
}

// Unlike after_after_frameset, this inserts into the current node directly, without going through
// in_body.
void TreeBuilder::insert_frameset_space(std::string_view text) {
  std::string space = whitespace_of(text);
  if (!space.empty()) insert_characters(space, false);
}

// The rules for parsing tokens in foreign content
TreeBuilder::Step TreeBuilder::foreign_content(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      if (t.text[0] == '\0') {
        std::string replacement;
        // One replacement character for each NUL: three NULs give three of them. The body drops
        // such runs instead. Returning here also leaves frameset_ok_ untouched.
        for (std::size_t i = 0; i < t.text.size(); ++i) replacement += kReplacementCharacterUtf8;
        insert_characters(replacement, false);
        return Step::Done;
      }
      insert_characters(t.text, t.stable);
      if (frameset_ok_ && leading_space(t.text) != t.text.size()) frameset_ok_ = false;
      return Step::Done;
    case Kind::Comment:
      insert_comment();
      return Step::Done;
    case Kind::Doctype:
      return Step::Done;
    case Kind::Start: {
      TagToken& tag = *t.tag;
      if (breaks_out_of_foreign_content(tag)) {
        // The loop ends at the latest at the html element in slot 0. Integration points count as
        // places where HTML may go, so the foreign element around them stays open.
        while (node(current()).ns != Namespace::Html &&
               !is_mathml_text_integration_point(current()) &&
               !is_html_integration_point(current())) {
          pop();
        }
        // Calls the current mode directly, so the token is handled by the HTML rules at once and
        // does not come back to these.
        return process_in(mode_, t);
      }
      // A new element takes its parent's namespace, so an unknown tag inside svg becomes an SVG
      // element.
      insert_element(node(current()).ns, tag);
      if (tag.self_closing) pop();
      return Step::Done;
    }
    case Kind::End: {
      TagToken& tag = *t.tag;
      if (tag.tag == Tag::Br || tag.tag == Tag::P) {
        while (node(current()).ns != Namespace::Html &&
               !is_mathml_text_integration_point(current()) &&
               !is_html_integration_point(current())) {
          pop();
        }
        return process_in(mode_, t);
      }
      return foreign_end_tag(t);
    }
    case Kind::Eof:
      return Step::Done;
  }
  return Step::Done;
}

// The end tag walks down through the foreign elements at the top of the stack
// for one of its name, and leaves foreign content at the first HTML element.
TreeBuilder::Step TreeBuilder::foreign_end_tag(Token& t) {
  const TagToken& tag = *t.tag;
  Slot match = kNoSlot;
  if (tag.tag != Tag::Unknown) {
    // Known tags are looked up by their enum value, others by interned name. A name the document
    // has not interned cannot belong to an open element, so match stays kNoSlot.
    match = open_.top_foreign(tag.tag, 0);
  } else if (std::uint32_t name = doc_.find_name(tag.name); name != StringInterner::kNotFound) {
    match = open_.top_foreign(Tag::Unknown, name);
  }
  // A match below the run of foreign elements at the top lies beneath an HTML element and must not
  // be closed from here. With svg in slot 3, an HTML div in slot 5 and math in slot 6, the run
  // starts at 6, so an svg end tag goes to the HTML rules.
  if (match != kNoSlot && match >= open_.foreign_run_start()) {
    pop_until_slot(match);
    return Step::Done;
  }
  return process_in(mode_, t);
}

// An <li>, <dd> or <dt> start tag closes the open one of its kind unless a
// special element other than address, div and p stands above it (those
// elements, which include li, dd and dt, end the standard's search).
void TreeBuilder::list_item_start(const TagToken& tag) {
  frameset_ok_ = false;
  // The topmost special element is kept; unless it is an address, div or p,
  // it is where the search ends.
  Slot s = open_.top_special();
  // With li and div open, the div is walked past and the li found, so both are closed for the new
  // li. With li and ul open, the search stops at the ul and the new li nests.
  if (s != kNoSlot && one_of_html(open_.at(s), kListItemSearchWalksPast)) {
    s = open_.top_of(kListItemSearchStops);
  }
  if (s != kNoSlot) {
    NodeId n = open_.at(s);
    // An li closes only an li, while dd and dt close each other as well as their own kind.
    bool close =
        tag.tag == Tag::Li ? is_html(n, Tag::Li) : is_html(n, Tag::Dd) || is_html(n, Tag::Dt);
    if (close) {
      // The exception is the element found, not the new tag: for a dd after an open dt, it is the
      // dt that has to survive until the next line pops it.
      generate_implied_end_tags(node(n).tag);
      pop_until_slot(s);
    }
  }
  close_p_if_in_button_scope();
  insert_element(Namespace::Html, tag);
}

}  // namespace pellomantix::html5
