// The insertion modes and the rules for foreign content.
#include <string>

#include "html5/ascii.h"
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

bool quirky_doctype(const DoctypeToken& d) {
  if (d.force_quirks || d.name != "html") return true;
  const std::string& pub = d.public_id;
  if (!d.public_missing) {
    if (eq_ignore_ascii_case(pub, "-//w3o//dtd w3 html strict 3.0//en//") ||
        eq_ignore_ascii_case(pub, "-/w3c/dtd html 4.0 transitional/en") ||
        eq_ignore_ascii_case(pub, "html")) {
      return true;
    }
    for (std::string_view prefix : kQuirkyPublicPrefixes) {
      if (starts_with_ignore_ascii_case(pub, prefix)) return true;
    }
    if (d.system_missing &&
        (starts_with_ignore_ascii_case(pub, "-//w3c//dtd html 4.01 frameset//") ||
         starts_with_ignore_ascii_case(pub, "-//w3c//dtd html 4.01 transitional//"))) {
      return true;
    }
  }
  return !d.system_missing &&
         eq_ignore_ascii_case(d.system_id,
                              "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd");
}

// Start tags that leave foreign content for HTML.
bool breaks_out_of_foreign_content(const TagToken& t) {
  if (t.tag == Tag::Font) {
    return t.attribute("color") || t.attribute("face") || t.attribute("size");
  }
  return one_of(
      t.tag,
      {Tag::B,      Tag::Big,    Tag::Blockquote, Tag::Body,    Tag::Br,    Tag::Center, Tag::Code,
       Tag::Dd,     Tag::Div,    Tag::Dl,         Tag::Dt,      Tag::Em,    Tag::Embed,  Tag::H1,
       Tag::H2,     Tag::H3,     Tag::H4,         Tag::H5,      Tag::H6,    Tag::Head,   Tag::Hr,
       Tag::I,      Tag::Img,    Tag::Li,         Tag::Listing, Tag::Menu,  Tag::Meta,   Tag::Nobr,
       Tag::Ol,     Tag::P,      Tag::Pre,        Tag::Ruby,    Tag::S,     Tag::Small,  Tag::Span,
       Tag::Strong, Tag::Strike, Tag::Sub,        Tag::Sup,     Tag::Table, Tag::Tt,     Tag::U,
       Tag::Ul,     Tag::Var});
}

// The whitespace characters of a run, in order: what the frameset modes keep.
std::string whitespace_of(std::string_view text) {
  std::string space;
  for (char c : text) {
    if (is_ascii_space(c)) space += c;
  }
  return space;
}

bool is_hidden_input(const TagToken& t) {
  const std::string* type = t.attribute("type");
  return type && eq_ignore_ascii_case(*type, "hidden");
}

}  // namespace

// Hands the leading whitespace of a character token to `space`, leaving the
// rest (possibly empty) in t.text.
template <class F>
void TreeBuilder::take_leading_space(Token& t, F&& space) {
  std::size_t n = leading_space(t.text);
  if (n == 0) return;
  std::string_view rest = t.text.substr(n);
  t.text = t.text.substr(0, n);
  space();
  t.text = rest;
}

void TreeBuilder::initial(Token& t) {
  if (t.kind == Kind::Chars) {
    t.text.remove_prefix(leading_space(t.text));
    if (t.text.empty()) return;
  } else if (t.kind == Kind::Comment) {
    return insert_comment(Document::document_node());
  } else if (t.kind == Kind::Doctype) {
    doc_.insert(Document::document_node(), doc_.create_leaf(NodeKind::Doctype), kNoNode);
    quirks_ = quirky_doctype(*t.doctype);
    mode_ = Mode::BeforeHtml;
    return;
  }
  quirks_ = true;
  mode_ = Mode::BeforeHtml;
  process(t);
}

void TreeBuilder::before_html(Token& t) {
  switch (t.kind) {
    case Kind::Doctype:
      return;
    case Kind::Comment:
      return insert_comment(Document::document_node());
    case Kind::Chars:
      t.text.remove_prefix(leading_space(t.text));
      if (t.text.empty()) return;
      break;
    case Kind::Start:
      if (t.tag->tag == Tag::Html) {
        NodeId html = create_element(Namespace::Html, *t.tag);
        doc_.insert(Document::document_node(), html, kNoNode);
        push(html);
        mode_ = Mode::BeforeHead;
        return;
      }
      break;
    case Kind::End:
      if (!one_of(t.tag->tag, {Tag::Head, Tag::Body, Tag::Html, Tag::Br})) return;
      break;
    case Kind::Eof:
      break;
  }
  NodeId html = create_element(Namespace::Html, Tag::Html, "html", {});
  doc_.insert(Document::document_node(), html, kNoNode);
  push(html);
  mode_ = Mode::BeforeHead;
  process(t);
}

void TreeBuilder::before_head(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      t.text.remove_prefix(leading_space(t.text));
      if (t.text.empty()) return;
      break;
    case Kind::Comment:
      return insert_comment();
    case Kind::Doctype:
      return;
    case Kind::Start:
      if (t.tag->tag == Tag::Html) return in_body(t);
      if (t.tag->tag == Tag::Head) {
        head_ = insert_element(Namespace::Html, *t.tag);
        mode_ = Mode::InHead;
        return;
      }
      break;
    case Kind::End:
      if (!one_of(t.tag->tag, {Tag::Head, Tag::Body, Tag::Html, Tag::Br})) return;
      break;
    case Kind::Eof:
      break;
  }
  head_ = insert_html(Tag::Head);
  mode_ = Mode::InHead;
  process(t);
}

void TreeBuilder::in_head(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      take_leading_space(t, [&] { insert_characters(t.text, t.stable); });
      if (t.text.empty()) return;
      break;
    case Kind::Comment:
      return insert_comment();
    case Kind::Doctype:
      return;
    case Kind::Start:
      switch (t.tag->tag) {
        case Tag::Html:
          return in_body(t);
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
          return insert_void(*t.tag);
        case Tag::Title:
          return insert_raw_text(*t.tag, TokenizerState::Rcdata);
        case Tag::Noscript:
        case Tag::Noframes:
        case Tag::Style:
          return insert_raw_text(*t.tag, TokenizerState::Rawtext);
        case Tag::Script:
          return insert_raw_text(*t.tag, TokenizerState::ScriptData);
        case Tag::Template:
          return insert_template(*t.tag);
        case Tag::Head:
          return;
        default:
          break;
      }
      break;
    case Kind::End:
      switch (t.tag->tag) {
        case Tag::Head:
          pop();
          mode_ = Mode::AfterHead;
          return;
        case Tag::Body:
        case Tag::Html:
        case Tag::Br:
          break;
        case Tag::Template:
          return end_template();
        default:
          return;
      }
      break;
    case Kind::Eof:
      break;
  }
  pop();
  mode_ = Mode::AfterHead;
  process(t);
}

void TreeBuilder::after_head(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      take_leading_space(t, [&] { insert_characters(t.text, t.stable); });
      if (t.text.empty()) return;
      break;
    case Kind::Comment:
      return insert_comment();
    case Kind::Doctype:
      return;
    case Kind::Start:
      switch (t.tag->tag) {
        case Tag::Html:
          return in_body(t);
        case Tag::Body:
          insert_element(Namespace::Html, *t.tag);
          frameset_ok_ = false;
          mode_ = Mode::InBody;
          return;
        case Tag::Frameset:
          insert_element(Namespace::Html, *t.tag);
          mode_ = Mode::InFrameset;
          return;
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
          NodeId head = head_;
          push(head);
          in_head(t);
          remove_from_stack(head);
          return;
        }
        case Tag::Head:
          return;
        default:
          break;
      }
      break;
    case Kind::End:
      if (t.tag->tag == Tag::Template) return in_head(t);
      if (!one_of(t.tag->tag, {Tag::Body, Tag::Html, Tag::Br})) return;
      break;
    case Kind::Eof:
      break;
  }
  insert_html(Tag::Body);
  mode_ = Mode::InBody;
  process(t);
}

void TreeBuilder::in_body(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      if (t.text[0] == '\0') return;
      reconstruct_formatting();
      insert_characters(t.text, t.stable);
      if (frameset_ok_ && leading_space(t.text) != t.text.size()) frameset_ok_ = false;
      return;
    case Kind::Comment:
      return insert_comment();
    case Kind::Doctype:
      return;
    case Kind::Start:
      return in_body_start_tag(t);
    case Kind::End:
      return in_body_end_tag(t);
    case Kind::Eof:
      if (!template_modes_.empty()) return in_template(t);
      return;  // stop parsing
  }
}

void TreeBuilder::in_body_start_tag(Token& t) {
  TagToken& tag = *t.tag;
  switch (tag.tag) {
    case Tag::Html:
      return;  // its attributes are not kept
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
      if (stack_.size() > 1 && is_html(stack_[1], Tag::Body) && !has_open(Tag::Template)) {
        frameset_ok_ = false;
      }
      return;
    case Tag::Frameset:
      if (stack_.size() < 2 || !is_html(stack_[1], Tag::Body) || !frameset_ok_) return;
      doc_.detach(stack_[1]);
      while (stack_.size() > 1) pop();
      insert_element(Namespace::Html, tag);
      mode_ = Mode::InFrameset;
      return;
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
      close_p_if_in_button_scope();
      insert_element(Namespace::Html, tag);
      return;
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6:
      close_p_if_in_button_scope();
      if (node(current()).ns == Namespace::Html && is_heading(node(current()).tag)) pop();
      insert_element(Namespace::Html, tag);
      return;
    case Tag::Pre:
    case Tag::Listing:
      close_p_if_in_button_scope();
      insert_element(Namespace::Html, tag);
      skip_newline_ = true;
      frameset_ok_ = false;
      return;
    case Tag::Form:
      if (form_ != kNoNode && !has_open(Tag::Template)) return;
      close_p_if_in_button_scope();
      if (NodeId form = insert_element(Namespace::Html, tag); !has_open(Tag::Template))
        form_ = form;
      return;
    case Tag::Li:
    case Tag::Dd:
    case Tag::Dt: {
      frameset_ok_ = false;
      for (std::size_t i = stack_.size(); i-- > 0;) {
        NodeId n = stack_[i];
        const Node& nn = node(n);
        bool match =
            nn.ns == Namespace::Html &&
            (tag.tag == Tag::Li ? nn.tag == Tag::Li : (nn.tag == Tag::Dd || nn.tag == Tag::Dt));
        if (match) {
          generate_implied_end_tags(nn.tag);
          pop_until(nn.tag);
          break;
        }
        if (is_special(n) &&
            !(nn.ns == Namespace::Html && one_of(nn.tag, {Tag::Address, Tag::Div, Tag::P}))) {
          break;
        }
      }
      close_p_if_in_button_scope();
      insert_element(Namespace::Html, tag);
      return;
    }
    case Tag::Plaintext:
      close_p_if_in_button_scope();
      insert_element(Namespace::Html, tag);
      tokenizer_->set_state(TokenizerState::Plaintext);
      return;
    case Tag::Button:
      if (in_scope(Tag::Button, Scope::Default)) {
        generate_implied_end_tags();
        pop_until(Tag::Button);
      }
      reconstruct_formatting();
      insert_element(Namespace::Html, tag);
      frameset_ok_ = false;
      return;
    case Tag::A: {
      std::size_t i = last_formatting_after_marker(Tag::A);
      if (i != formatting_.size()) {
        NodeId a = formatting_[i].node;
        if (!adoption_agency(tag)) any_other_end_tag(tag);
        std::size_t still = formatting_index(a);
        if (still != formatting_.size()) erase_formatting(still);
        remove_from_stack(a);
      }
      reconstruct_formatting();
      push_formatting(insert_element(Namespace::Html, tag), tag);
      return;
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
      reconstruct_formatting();
      push_formatting(insert_element(Namespace::Html, tag), tag);
      return;
    case Tag::Nobr:
      reconstruct_formatting();
      if (in_scope(Tag::Nobr, Scope::Default)) {
        if (!adoption_agency(tag)) any_other_end_tag(tag);
        reconstruct_formatting();
      }
      push_formatting(insert_element(Namespace::Html, tag), tag);
      return;
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      reconstruct_formatting();
      insert_element(Namespace::Html, tag);
      push_marker();
      frameset_ok_ = false;
      return;
    case Tag::Table:
      if (!quirks_) close_p_if_in_button_scope();
      insert_element(Namespace::Html, tag);
      frameset_ok_ = false;
      mode_ = Mode::InTable;
      return;
    case Tag::Area:
    case Tag::Br:
    case Tag::Embed:
    case Tag::Img:
    case Tag::Keygen:
    case Tag::Wbr:
      reconstruct_formatting();
      insert_void(tag);
      frameset_ok_ = false;
      return;
    case Tag::Input:
      if (in_scope(Tag::Select, Scope::Default)) pop_until(Tag::Select);
      reconstruct_formatting();
      insert_void(tag);
      if (!is_hidden_input(tag)) frameset_ok_ = false;
      return;
    case Tag::Param:
    case Tag::Source:
    case Tag::Track:
      return insert_void(tag);
    case Tag::Hr:
      close_p_if_in_button_scope();
      if (in_scope(Tag::Select, Scope::Default)) generate_implied_end_tags();
      insert_void(tag);
      frameset_ok_ = false;
      return;
    case Tag::Image:
      tag.tag = Tag::Img;
      tag.name = "img";
      return process(t);
    case Tag::Textarea:
      insert_element(Namespace::Html, tag);
      skip_newline_ = true;
      tokenizer_->set_state(TokenizerState::Rcdata);
      original_mode_ = mode_;
      frameset_ok_ = false;
      mode_ = Mode::Text;
      return;
    case Tag::Xmp:
      close_p_if_in_button_scope();
      reconstruct_formatting();
      frameset_ok_ = false;
      return insert_raw_text(tag, TokenizerState::Rawtext);
    case Tag::Iframe:
      frameset_ok_ = false;
      return insert_raw_text(tag, TokenizerState::Rawtext);
    case Tag::Noembed:
    case Tag::Noscript:
      return insert_raw_text(tag, TokenizerState::Rawtext);
    case Tag::Select:
      if (in_scope(Tag::Select, Scope::Default)) {
        pop_until(Tag::Select);
        return;
      }
      reconstruct_formatting();
      insert_element(Namespace::Html, tag);
      frameset_ok_ = false;
      return;
    case Tag::Option:
    case Tag::Optgroup:
      if (in_scope(Tag::Select, Scope::Default)) {
        generate_implied_end_tags(tag.tag == Tag::Option ? Tag::Optgroup : Tag::Unknown);
      } else if (is_html(current(), Tag::Option)) {
        pop();
      }
      reconstruct_formatting();
      insert_element(Namespace::Html, tag);
      return;
    case Tag::Rb:
    case Tag::Rtc:
      if (in_scope(Tag::Ruby, Scope::Default)) generate_implied_end_tags();
      insert_element(Namespace::Html, tag);
      return;
    case Tag::Rp:
    case Tag::Rt:
      if (in_scope(Tag::Ruby, Scope::Default)) generate_implied_end_tags(Tag::Rtc);
      insert_element(Namespace::Html, tag);
      return;
    case Tag::Math:
    case Tag::Svg:
      reconstruct_formatting();
      insert_element(tag.tag == Tag::Math ? Namespace::MathMl : Namespace::Svg, tag);
      if (tag.self_closing) pop();
      return;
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
      return;
    default:
      reconstruct_formatting();
      insert_element(Namespace::Html, tag);
      return;
  }
}

void TreeBuilder::in_body_end_tag(Token& t) {
  TagToken& tag = *t.tag;
  switch (tag.tag) {
    case Tag::Template:
      return in_head(t);
    case Tag::Body:
      if (in_scope(Tag::Body, Scope::Default)) mode_ = Mode::AfterBody;
      return;
    case Tag::Html:
      if (!in_scope(Tag::Body, Scope::Default)) return;
      mode_ = Mode::AfterBody;
      return process(t);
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
      if (!in_scope(tag.tag, Scope::Default)) return;
      generate_implied_end_tags();
      pop_until(tag.tag);
      return;
    case Tag::Form:
      if (!has_open(Tag::Template)) {
        NodeId form = form_;
        form_ = kNoNode;
        if (form == kNoNode || !node_in_scope(form)) return;
        generate_implied_end_tags();
        remove_from_stack(form);
        return;
      }
      if (!in_scope(Tag::Form, Scope::Default)) return;
      generate_implied_end_tags();
      pop_until(Tag::Form);
      return;
    case Tag::P:
      if (!in_scope(Tag::P, Scope::Button)) insert_html(Tag::P);
      close_p();
      return;
    case Tag::Li:
      if (!in_scope(Tag::Li, Scope::ListItem)) return;
      generate_implied_end_tags(Tag::Li);
      pop_until(Tag::Li);
      return;
    case Tag::Dd:
    case Tag::Dt:
      if (!in_scope(tag.tag, Scope::Default)) return;
      generate_implied_end_tags(tag.tag);
      pop_until(tag.tag);
      return;
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6:
      if (!heading_in_scope()) return;
      generate_implied_end_tags();
      while (!stack_.empty()) {
        const Node& n = node(current());
        bool heading = n.ns == Namespace::Html && is_heading(n.tag);
        pop();
        if (heading) return;
      }
      return;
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
      return;
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      if (!in_scope(tag.tag, Scope::Default)) return;
      generate_implied_end_tags();
      pop_until(tag.tag);
      clear_formatting_to_marker();
      return;
    case Tag::Br: {
      tag.end = false;
      tag.clear_attributes();
      Token start{Kind::Start, {}, false, &tag};
      return in_body_start_tag(start);
    }
    default:
      return any_other_end_tag(tag);
  }
}

void TreeBuilder::text_mode(Token& t) {
  if (t.kind == Kind::Chars) return insert_characters(t.text, t.stable);
  if (t.kind == Kind::Eof) {
    pop();
    mode_ = original_mode_;
    return process(t);
  }
  if (t.kind == Kind::End) {
    pop();
    mode_ = original_mode_;
  }
}

void TreeBuilder::in_table(Token& t) {
  switch (t.kind) {
    case Kind::Chars: {
      const Node& n = node(current());
      if (n.ns == Namespace::Html &&
          one_of(n.tag, {Tag::Table, Tag::Tbody, Tag::Template, Tag::Tfoot, Tag::Thead, Tag::Tr})) {
        pending_table_text_.clear();
        pending_table_text_has_content_ = false;
        original_mode_ = mode_;
        mode_ = Mode::InTableText;
        return process(t);
      }
      break;
    }
    case Kind::Comment:
      return insert_comment();
    case Kind::Doctype:
      return;
    case Kind::Start:
      switch (t.tag->tag) {
        case Tag::Caption:
          clear_stack_back_to({Tag::Table, Tag::Template});
          push_marker();
          insert_element(Namespace::Html, *t.tag);
          mode_ = Mode::InCaption;
          return;
        case Tag::Colgroup:
          clear_stack_back_to({Tag::Table, Tag::Template});
          insert_element(Namespace::Html, *t.tag);
          mode_ = Mode::InColumnGroup;
          return;
        case Tag::Col:
          clear_stack_back_to({Tag::Table, Tag::Template});
          insert_html(Tag::Colgroup);
          mode_ = Mode::InColumnGroup;
          return process(t);
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          clear_stack_back_to({Tag::Table, Tag::Template});
          insert_element(Namespace::Html, *t.tag);
          mode_ = Mode::InTableBody;
          return;
        case Tag::Td:
        case Tag::Th:
        case Tag::Tr:
          clear_stack_back_to({Tag::Table, Tag::Template});
          insert_html(Tag::Tbody);
          mode_ = Mode::InTableBody;
          return process(t);
        case Tag::Table:
          if (!in_scope(Tag::Table, Scope::Table)) return;
          pop_until(Tag::Table);
          reset_insertion_mode();
          return process(t);
        case Tag::Style:
        case Tag::Script:
        case Tag::Template:
          return in_head(t);
        case Tag::Input:
          if (!is_hidden_input(*t.tag)) break;
          return insert_void(*t.tag);
        case Tag::Form:
          if (has_open(Tag::Template) || form_ != kNoNode) return;
          form_ = insert_element(Namespace::Html, *t.tag);
          pop();
          return;
        default:
          break;
      }
      break;
    case Kind::End:
      switch (t.tag->tag) {
        case Tag::Table:
          if (!in_scope(Tag::Table, Scope::Table)) return;
          pop_until(Tag::Table);
          reset_insertion_mode();
          return;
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
          return;
        case Tag::Template:
          return in_head(t);
        default:
          break;
      }
      break;
    case Kind::Eof:
      return in_body(t);
  }
  foster_parenting_ = true;
  in_body(t);
  foster_parenting_ = false;
}

void TreeBuilder::in_table_text(Token& t) {
  if (t.kind == Kind::Chars) {
    if (t.text[0] == '\0') return;
    pending_table_text_.append(t.text);
    if (!pending_table_text_has_content_ && leading_space(t.text) != t.text.size()) {
      pending_table_text_has_content_ = true;
    }
    return;
  }
  Token chars{Kind::Chars, pending_table_text_, false};
  if (!chars.text.empty()) {
    if (pending_table_text_has_content_) {
      foster_parenting_ = true;
      in_body(chars);
      foster_parenting_ = false;
    } else {
      insert_characters(chars.text, false);
    }
  }
  pending_table_text_.clear();
  mode_ = original_mode_;
  process(t);
}

void TreeBuilder::in_caption(Token& t) {
  auto close_caption = [&] {
    if (!in_scope(Tag::Caption, Scope::Table)) return false;
    generate_implied_end_tags();
    pop_until(Tag::Caption);
    clear_formatting_to_marker();
    mode_ = Mode::InTable;
    return true;
  };
  if (t.kind == Kind::End && t.tag->tag == Tag::Caption) {
    close_caption();
    return;
  }
  if ((t.kind == Kind::Start &&
       one_of(t.tag->tag, {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot,
                           Tag::Th, Tag::Thead, Tag::Tr})) ||
      t.is(Kind::End, Tag::Table)) {
    if (close_caption()) process(t);
    return;
  }
  if (t.kind == Kind::End &&
      one_of(t.tag->tag, {Tag::Body, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Tbody, Tag::Td,
                          Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr})) {
    return;
  }
  in_body(t);
}

void TreeBuilder::in_column_group(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      take_leading_space(t, [&] { insert_characters(t.text, t.stable); });
      if (t.text.empty()) return;
      break;
    case Kind::Comment:
      return insert_comment();
    case Kind::Doctype:
      return;
    case Kind::Start:
      if (t.tag->tag == Tag::Html) return in_body(t);
      if (t.tag->tag == Tag::Col) return insert_void(*t.tag);
      if (t.tag->tag == Tag::Template) return in_head(t);
      break;
    case Kind::End:
      if (t.tag->tag == Tag::Colgroup) {
        if (!is_html(current(), Tag::Colgroup)) return;
        pop();
        mode_ = Mode::InTable;
        return;
      }
      if (t.tag->tag == Tag::Col) return;
      if (t.tag->tag == Tag::Template) return in_head(t);
      break;
    case Kind::Eof:
      return in_body(t);
  }
  if (!is_html(current(), Tag::Colgroup)) return;
  pop();
  mode_ = Mode::InTable;
  process(t);
}

void TreeBuilder::in_table_body(Token& t) {
  auto body_in_scope = [&] {
    return in_scope(Tag::Tbody, Scope::Table) || in_scope(Tag::Thead, Scope::Table) ||
           in_scope(Tag::Tfoot, Scope::Table);
  };
  auto clear = [&] { clear_stack_back_to({Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template}); };
  if (t.kind == Kind::Start) {
    switch (t.tag->tag) {
      case Tag::Tr:
        clear();
        insert_element(Namespace::Html, *t.tag);
        mode_ = Mode::InRow;
        return;
      case Tag::Th:
      case Tag::Td:
        clear();
        insert_html(Tag::Tr);
        mode_ = Mode::InRow;
        return process(t);
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
        if (!body_in_scope()) return;
        clear();
        pop();
        mode_ = Mode::InTable;
        return process(t);
      default:
        break;
    }
  } else if (t.kind == Kind::End) {
    switch (t.tag->tag) {
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
        if (!in_scope(t.tag->tag, Scope::Table)) return;
        clear();
        pop();
        mode_ = Mode::InTable;
        return;
      case Tag::Table:
        if (!body_in_scope()) return;
        clear();
        pop();
        mode_ = Mode::InTable;
        return process(t);
      case Tag::Body:
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Html:
      case Tag::Td:
      case Tag::Th:
      case Tag::Tr:
        return;
      default:
        break;
    }
  }
  in_table(t);
}

void TreeBuilder::in_row(Token& t) {
  auto close_row = [&] {
    if (!in_scope(Tag::Tr, Scope::Table)) return false;
    clear_stack_back_to({Tag::Tr, Tag::Template});
    pop();
    mode_ = Mode::InTableBody;
    return true;
  };
  if (t.kind == Kind::Start) {
    switch (t.tag->tag) {
      case Tag::Th:
      case Tag::Td:
        clear_stack_back_to({Tag::Tr, Tag::Template});
        insert_element(Namespace::Html, *t.tag);
        mode_ = Mode::InCell;
        push_marker();
        return;
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
      case Tag::Tr:
        if (close_row()) process(t);
        return;
      default:
        break;
    }
  } else if (t.kind == Kind::End) {
    switch (t.tag->tag) {
      case Tag::Tr:
        close_row();
        return;
      case Tag::Table:
        if (close_row()) process(t);
        return;
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
        if (!in_scope(t.tag->tag, Scope::Table)) return;
        if (close_row()) process(t);
        return;
      case Tag::Body:
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Html:
      case Tag::Td:
      case Tag::Th:
        return;
      default:
        break;
    }
  }
  in_table(t);
}

void TreeBuilder::in_cell(Token& t) {
  auto close_cell = [&] {
    generate_implied_end_tags();
    while (!stack_.empty()) {
      bool cell = is_html(current(), Tag::Td) || is_html(current(), Tag::Th);
      pop();
      if (cell) break;
    }
    clear_formatting_to_marker();
    mode_ = Mode::InRow;
  };
  if (t.kind == Kind::End) {
    switch (t.tag->tag) {
      case Tag::Td:
      case Tag::Th:
        if (!in_scope(t.tag->tag, Scope::Table)) return;
        generate_implied_end_tags();
        pop_until(t.tag->tag);
        clear_formatting_to_marker();
        mode_ = Mode::InRow;
        return;
      case Tag::Body:
      case Tag::Caption:
      case Tag::Col:
      case Tag::Colgroup:
      case Tag::Html:
        return;
      case Tag::Table:
      case Tag::Tbody:
      case Tag::Tfoot:
      case Tag::Thead:
      case Tag::Tr:
        if (!in_scope(t.tag->tag, Scope::Table)) return;
        close_cell();
        return process(t);
      default:
        break;
    }
  } else if (t.kind == Kind::Start &&
             one_of(t.tag->tag, {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td,
                                 Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr})) {
    if (!in_scope(Tag::Td, Scope::Table) && !in_scope(Tag::Th, Scope::Table)) return;
    close_cell();
    return process(t);
  }
  in_body(t);
}

void TreeBuilder::in_template(Token& t) {
  auto switch_to = [&](Mode mode) {
    template_modes_.back() = mode;
    mode_ = mode;
    process(t);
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
      return;
    case Kind::Eof:
      if (!has_open(Tag::Template)) return;  // stop parsing
      pop_until(Tag::Template);
      clear_formatting_to_marker();
      template_modes_.pop_back();
      reset_insertion_mode();
      return process(t);
  }
}

void TreeBuilder::after_body(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      take_leading_space(t, [&] { in_body(t); });
      if (t.text.empty()) return;
      break;
    case Kind::Comment:
      return insert_comment(stack_[0]);
    case Kind::Doctype:
      return;
    case Kind::Start:
      if (t.tag->tag == Tag::Html) return in_body(t);
      break;
    case Kind::End:
      if (t.tag->tag == Tag::Html) {
        mode_ = Mode::AfterAfterBody;
        return;
      }
      break;
    case Kind::Eof:
      return;
  }
  mode_ = Mode::InBody;
  process(t);
}

// In the frameset modes only whitespace among the characters is kept.
void TreeBuilder::in_frameset(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      return insert_frameset_space(t.text);
    case Kind::Comment:
      return insert_comment();
    case Kind::Doctype:
      return;
    case Kind::Start:
      switch (t.tag->tag) {
        case Tag::Html:
          return in_body(t);
        case Tag::Frameset:
          insert_element(Namespace::Html, *t.tag);
          return;
        case Tag::Frame:
          return insert_void(*t.tag);
        case Tag::Noframes:
          return in_head(t);
        default:
          return;
      }
    case Kind::End:
      if (t.tag->tag == Tag::Frameset && stack_.size() > 1) {
        pop();
        if (!is_html(current(), Tag::Frameset)) mode_ = Mode::AfterFrameset;
      }
      return;
    case Kind::Eof:
      return;
  }
}

void TreeBuilder::after_frameset(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      return insert_frameset_space(t.text);
    case Kind::Comment:
      return insert_comment();
    case Kind::Doctype:
      return;
    case Kind::Start:
      if (t.tag->tag == Tag::Html) return in_body(t);
      if (t.tag->tag == Tag::Noframes) return in_head(t);
      return;
    case Kind::End:
      if (t.tag->tag == Tag::Html) mode_ = Mode::AfterAfterFrameset;
      return;
    case Kind::Eof:
      return;
  }
}

void TreeBuilder::after_after_body(Token& t) {
  switch (t.kind) {
    case Kind::Comment:
      return insert_comment(Document::document_node());
    case Kind::Doctype:
      return in_body(t);
    case Kind::Chars:
      take_leading_space(t, [&] { in_body(t); });
      if (t.text.empty()) return;
      break;
    case Kind::Start:
      if (t.tag->tag == Tag::Html) return in_body(t);
      break;
    case Kind::End:
      break;
    case Kind::Eof:
      return;
  }
  mode_ = Mode::InBody;
  process(t);
}

void TreeBuilder::after_after_frameset(Token& t) {
  switch (t.kind) {
    case Kind::Comment:
      return insert_comment(Document::document_node());
    case Kind::Doctype:
      return in_body(t);
    case Kind::Chars: {
      std::string space = whitespace_of(t.text);
      if (space.empty()) return;
      Token s{Kind::Chars, space, false};
      return in_body(s);
    }
    case Kind::Start:
      if (t.tag->tag == Tag::Html) return in_body(t);
      if (t.tag->tag == Tag::Noframes) return in_head(t);
      return;
    case Kind::End:
    case Kind::Eof:
      return;
  }
}

void TreeBuilder::insert_frameset_space(std::string_view text) {
  std::string space = whitespace_of(text);
  if (!space.empty()) insert_characters(space, false);
}

void TreeBuilder::foreign_content(Token& t) {
  switch (t.kind) {
    case Kind::Chars:
      if (t.text[0] == '\0') {
        std::string replacement;
        for (std::size_t i = 0; i < t.text.size(); ++i) replacement += "\xEF\xBF\xBD";
        return insert_characters(replacement, false);
      }
      insert_characters(t.text, t.stable);
      if (frameset_ok_ && leading_space(t.text) != t.text.size()) frameset_ok_ = false;
      return;
    case Kind::Comment:
      return insert_comment();
    case Kind::Doctype:
      return;
    case Kind::Start: {
      TagToken& tag = *t.tag;
      if (breaks_out_of_foreign_content(tag)) {
        while (node(current()).ns != Namespace::Html &&
               !is_mathml_text_integration_point(current()) &&
               !is_html_integration_point(current())) {
          pop();
        }
        return process_in(mode_, t);
      }
      insert_element(node(current()).ns, tag);
      if (tag.self_closing) pop();
      return;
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
      for (std::size_t i = stack_.size(); i-- > 1;) {
        NodeId n = stack_[i];
        if (node(n).ns == Namespace::Html) return process_in(mode_, t);
        if (same_name(n, tag)) {
          pop_until_node(n);
          return;
        }
      }
      return;
    }
    case Kind::Eof:
      return;
  }
}

}  // namespace pellomantix::html5
