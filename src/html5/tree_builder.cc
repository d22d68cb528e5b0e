#include "html5/tree_builder.h"

#include <algorithm>

#include "html5/ascii.h"

namespace pellomantix::html5 {
namespace {

bool same_attributes(std::span<const Attribute> a, std::span<const Attribute> b) {
  if (a.size() != b.size()) return false;
  for (const Attribute& x : a) {
    bool found = std::any_of(b.begin(), b.end(), [&](const Attribute& y) {
      return y.name == x.name && y.value == x.value;
    });
    if (!found) return false;
  }
  return true;
}

// Elements that may carry a declarative shadow root besides custom elements.
bool valid_shadow_host_tag(Tag t) {
  return one_of(t, {Tag::Article, Tag::Aside, Tag::Blockquote, Tag::Body, Tag::Div, Tag::Footer,
                    Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6, Tag::Header, Tag::Main,
                    Tag::Nav, Tag::P, Tag::Section, Tag::Span});
}

// A valid custom element name: a lower-case ASCII letter, then name characters,
// at least one '-', and not one of the reserved hyphenated names.
bool valid_custom_element_name(std::string_view name) {
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
  if (name.find('-') == std::string_view::npos) return false;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') return false;
    auto u = static_cast<unsigned char>(c);
    if (u < 0x80 &&
        !(c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
      return false;
    }
  }
  constexpr std::string_view kReserved[] = {"annotation-xml", "color-profile", "font-face",
                                            "font-face-src",  "font-face-uri", "font-face-format",
                                            "font-face-name", "missing-glyph"};
  return std::find(std::begin(kReserved), std::end(kReserved), name) == std::end(kReserved);
}

}  // namespace

// ---- token entry points ------------------------------------------------------

// The stack never holds more elements than the document has nodes, and a node
// costs at least two input bytes short of a few made-up ones; the reservation is
// address space until the stack actually grows into it.
TreeBuilder::TreeBuilder(Document& doc, std::size_t input_size) : doc_(doc) {
  stack_.reserve(input_size / 2 + 16);
}

void TreeBuilder::characters(std::string_view text, bool stable) {
  if (skip_newline_) {
    skip_newline_ = false;
    if (text[0] == '\n') text.remove_prefix(1);
    if (text.empty()) return;
  }
  Token t{Kind::Chars, text, stable};
  process(t);
}

void TreeBuilder::tag(TagToken& token) {
  skip_newline_ = false;
  Token t{token.end ? Kind::End : Kind::Start, {}, false, &token};
  process(t);
}

void TreeBuilder::comment() {
  skip_newline_ = false;
  Token t{Kind::Comment};
  process(t);
}

void TreeBuilder::doctype(const DoctypeToken& token) {
  skip_newline_ = false;
  Token t{Kind::Doctype};
  t.doctype = &token;
  process(t);
}

void TreeBuilder::end_of_file() {
  Token t{Kind::Eof};
  process(t);
}

bool TreeBuilder::in_foreign_content() const {
  return !stack_.empty() && node(current()).ns != Namespace::Html;
}

// The tree construction dispatcher.
void TreeBuilder::process(Token& t) {
  if (stack_.empty() || t.kind == Kind::Eof) return process_in(mode_, t);
  NodeId cur = current();
  const Node& n = node(cur);
  bool html_rules = n.ns == Namespace::Html;
  if (!html_rules && is_mathml_text_integration_point(cur)) {
    html_rules = t.kind == Kind::Chars || (t.kind == Kind::Start && t.tag->tag != Tag::Mglyph &&
                                           t.tag->tag != Tag::Malignmark);
  }
  if (!html_rules && n.ns == Namespace::MathMl && n.tag == Tag::AnnotationXml &&
      t.kind == Kind::Start && t.tag->tag == Tag::Svg) {
    html_rules = true;
  }
  if (!html_rules && is_html_integration_point(cur)) {
    html_rules = t.kind == Kind::Start || t.kind == Kind::Chars;
  }
  if (html_rules)
    process_in(mode_, t);
  else
    foreign_content(t);
}

void TreeBuilder::process_in(Mode mode, Token& t) {
  switch (mode) {
    case Mode::Initial:
      return initial(t);
    case Mode::BeforeHtml:
      return before_html(t);
    case Mode::BeforeHead:
      return before_head(t);
    case Mode::InHead:
      return in_head(t);
    case Mode::AfterHead:
      return after_head(t);
    case Mode::InBody:
      return in_body(t);
    case Mode::Text:
      return text_mode(t);
    case Mode::InTable:
      return in_table(t);
    case Mode::InTableText:
      return in_table_text(t);
    case Mode::InCaption:
      return in_caption(t);
    case Mode::InColumnGroup:
      return in_column_group(t);
    case Mode::InTableBody:
      return in_table_body(t);
    case Mode::InRow:
      return in_row(t);
    case Mode::InCell:
      return in_cell(t);
    case Mode::InTemplate:
      return in_template(t);
    case Mode::AfterBody:
      return after_body(t);
    case Mode::InFrameset:
      return in_frameset(t);
    case Mode::AfterFrameset:
      return after_frameset(t);
    case Mode::AfterAfterBody:
      return after_after_body(t);
    case Mode::AfterAfterFrameset:
      return after_after_frameset(t);
  }
}

// ---- node tests --------------------------------------------------------------

bool TreeBuilder::is_html(NodeId id, Tag tag) const {
  const Node& n = node(id);
  return n.tag == tag && n.ns == Namespace::Html;
}

bool TreeBuilder::is_special(NodeId id) const {
  const Node& n = node(id);
  switch (n.ns) {
    case Namespace::Html:
      return one_of(n.tag,
                    {Tag::Address,   Tag::Applet,   Tag::Area,     Tag::Article,    Tag::Aside,
                     Tag::Base,      Tag::Basefont, Tag::Bgsound,  Tag::Blockquote, Tag::Body,
                     Tag::Br,        Tag::Button,   Tag::Caption,  Tag::Center,     Tag::Col,
                     Tag::Colgroup,  Tag::Dd,       Tag::Details,  Tag::Dir,        Tag::Div,
                     Tag::Dl,        Tag::Dt,       Tag::Embed,    Tag::Fieldset,   Tag::Figcaption,
                     Tag::Figure,    Tag::Footer,   Tag::Form,     Tag::Frame,      Tag::Frameset,
                     Tag::H1,        Tag::H2,       Tag::H3,       Tag::H4,         Tag::H5,
                     Tag::H6,        Tag::Head,     Tag::Header,   Tag::Hgroup,     Tag::Hr,
                     Tag::Html,      Tag::Iframe,   Tag::Img,      Tag::Input,      Tag::Keygen,
                     Tag::Li,        Tag::Link,     Tag::Listing,  Tag::Main,       Tag::Marquee,
                     Tag::Menu,      Tag::Meta,     Tag::Nav,      Tag::Noembed,    Tag::Noframes,
                     Tag::Noscript,  Tag::Object,   Tag::Ol,       Tag::P,          Tag::Param,
                     Tag::Plaintext, Tag::Pre,      Tag::Script,   Tag::Search,     Tag::Section,
                     Tag::Select,    Tag::Source,   Tag::Style,    Tag::Summary,    Tag::Table,
                     Tag::Tbody,     Tag::Td,       Tag::Template, Tag::Textarea,   Tag::Tfoot,
                     Tag::Th,        Tag::Thead,    Tag::Title,    Tag::Tr,         Tag::Track,
                     Tag::Ul,        Tag::Wbr,      Tag::Xmp});
    case Namespace::MathMl:
      return one_of(n.tag, {Tag::Mi, Tag::Mo, Tag::Mn, Tag::Ms, Tag::Mtext, Tag::AnnotationXml});
    case Namespace::Svg:
      return one_of(n.tag, {Tag::ForeignObject, Tag::Desc, Tag::Title});
  }
  return false;
}

bool TreeBuilder::is_mathml_text_integration_point(NodeId id) const {
  const Node& n = node(id);
  return n.ns == Namespace::MathMl &&
         one_of(n.tag, {Tag::Mi, Tag::Mo, Tag::Mn, Tag::Ms, Tag::Mtext});
}

bool TreeBuilder::is_html_integration_point(NodeId id) const {
  const Node& n = node(id);
  if (n.ns == Namespace::Svg) return one_of(n.tag, {Tag::ForeignObject, Tag::Desc, Tag::Title});
  return n.html_integration_point;
}

bool TreeBuilder::same_name(NodeId id, const TagToken& t) const {
  const Node& n = node(id);
  if (n.tag != t.tag) return false;
  return n.tag != Tag::Unknown || doc_.lower_name(id) == t.name;
}

// ---- stack of open elements ----------------------------------------------------

void TreeBuilder::mark_open(NodeId id) {
  doc_.set_open(id, true);
  if (node(id).ns == Namespace::Html) ++open_count_[static_cast<std::size_t>(node(id).tag)];
}

void TreeBuilder::mark_closed(NodeId id) {
  doc_.set_open(id, false);
  if (node(id).ns == Namespace::Html) --open_count_[static_cast<std::size_t>(node(id).tag)];
}

void TreeBuilder::push(NodeId id) {
  stack_.push_back(id);
  mark_open(id);
}

void TreeBuilder::pop() {
  mark_closed(stack_.back());
  stack_.pop_back();
}

void TreeBuilder::pop_until(Tag tag) {
  while (!stack_.empty()) {
    bool found = is_html(current(), tag);
    pop();
    if (found) return;
  }
}

void TreeBuilder::pop_until_node(NodeId id) {
  while (!stack_.empty()) {
    bool found = current() == id;
    pop();
    if (found) return;
  }
}

std::size_t TreeBuilder::stack_index(NodeId id) const {
  for (std::size_t i = stack_.size(); i-- > 0;) {
    if (stack_[i] == id) return i;
  }
  return stack_.size();
}

std::size_t TreeBuilder::last_open(Tag tag) const {
  if (!has_open(tag)) return stack_.size();
  for (std::size_t i = stack_.size(); i-- > 0;) {
    if (is_html(stack_[i], tag)) return i;
  }
  return stack_.size();
}

void TreeBuilder::remove_from_stack(NodeId id) {
  std::size_t i = stack_index(id);
  if (i == stack_.size()) return;
  stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(i));
  mark_closed(id);
}

void TreeBuilder::replace_in_stack(std::size_t index, NodeId id) {
  mark_closed(stack_[index]);
  stack_[index] = id;
  mark_open(id);
}

bool TreeBuilder::is_scope_boundary(NodeId id, Scope scope) const {
  const Node& n = node(id);
  if (scope == Scope::Table) {
    return n.ns == Namespace::Html && one_of(n.tag, {Tag::Html, Tag::Table, Tag::Template});
  }
  if (n.ns == Namespace::Html) {
    if (one_of(n.tag, {Tag::Applet, Tag::Caption, Tag::Html, Tag::Table, Tag::Td, Tag::Th,
                       Tag::Marquee, Tag::Object, Tag::Template})) {
      return true;
    }
    if (scope == Scope::ListItem) return n.tag == Tag::Ol || n.tag == Tag::Ul;
    if (scope == Scope::Button) return n.tag == Tag::Button;
    return false;
  }
  if (n.ns == Namespace::MathMl) {
    return one_of(n.tag, {Tag::Mi, Tag::Mo, Tag::Mn, Tag::Ms, Tag::Mtext, Tag::AnnotationXml});
  }
  return one_of(n.tag, {Tag::ForeignObject, Tag::Desc, Tag::Title});
}

bool TreeBuilder::in_scope(Tag tag, Scope scope) const {
  if (!has_open(tag)) return false;
  for (std::size_t i = stack_.size(); i-- > 0;) {
    if (is_html(stack_[i], tag)) return true;
    if (is_scope_boundary(stack_[i], scope)) return false;
  }
  return false;
}

bool TreeBuilder::heading_in_scope() const {
  for (std::size_t i = stack_.size(); i-- > 0;) {
    const Node& n = node(stack_[i]);
    if (n.ns == Namespace::Html && is_heading(n.tag)) return true;
    if (is_scope_boundary(stack_[i], Scope::Default)) return false;
  }
  return false;
}

bool TreeBuilder::node_in_scope(NodeId id) const {
  for (std::size_t i = stack_.size(); i-- > 0;) {
    if (stack_[i] == id) return true;
    if (is_scope_boundary(stack_[i], Scope::Default)) return false;
  }
  return false;
}

void TreeBuilder::generate_implied_end_tags(Tag except) {
  while (!stack_.empty()) {
    const Node& n = node(current());
    if (n.ns != Namespace::Html || n.tag == except ||
        !one_of(n.tag, {Tag::Dd, Tag::Dt, Tag::Li, Tag::Optgroup, Tag::Option, Tag::P, Tag::Rb,
                        Tag::Rp, Tag::Rt, Tag::Rtc})) {
      return;
    }
    pop();
  }
}

void TreeBuilder::generate_all_implied_end_tags() {
  while (!stack_.empty()) {
    const Node& n = node(current());
    if (n.ns != Namespace::Html ||
        !one_of(n.tag, {Tag::Caption, Tag::Colgroup, Tag::Dd, Tag::Dt, Tag::Li, Tag::Optgroup,
                        Tag::Option, Tag::P, Tag::Rb, Tag::Rp, Tag::Rt, Tag::Rtc, Tag::Tbody,
                        Tag::Td, Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr})) {
      return;
    }
    pop();
  }
}

void TreeBuilder::close_p() {
  generate_implied_end_tags(Tag::P);
  pop_until(Tag::P);
}

void TreeBuilder::close_p_if_in_button_scope() {
  if (in_scope(Tag::P, Scope::Button)) close_p();
}

void TreeBuilder::clear_stack_back_to(std::initializer_list<Tag> tags) {
  while (stack_.size() > 1) {
    const Node& n = node(current());
    if (n.ns == Namespace::Html && (n.tag == Tag::Html || one_of(n.tag, tags))) return;
    pop();
  }
}

void TreeBuilder::reset_insertion_mode() {
  for (std::size_t i = stack_.size(); i-- > 0;) {
    bool last = i == 0;
    const Node& n = node(stack_[i]);
    if (n.ns != Namespace::Html) {
      if (last) break;
      continue;
    }
    switch (n.tag) {
      case Tag::Td:
      case Tag::Th:
        if (!last) {
          mode_ = Mode::InCell;
          return;
        }
        break;
      case Tag::Tr:
        mode_ = Mode::InRow;
        return;
      case Tag::Tbody:
      case Tag::Thead:
      case Tag::Tfoot:
        mode_ = Mode::InTableBody;
        return;
      case Tag::Caption:
        mode_ = Mode::InCaption;
        return;
      case Tag::Colgroup:
        mode_ = Mode::InColumnGroup;
        return;
      case Tag::Table:
        mode_ = Mode::InTable;
        return;
      case Tag::Template:
        mode_ = template_modes_.back();
        return;
      case Tag::Head:
        if (!last) {
          mode_ = Mode::InHead;
          return;
        }
        break;
      case Tag::Body:
        mode_ = Mode::InBody;
        return;
      case Tag::Frameset:
        mode_ = Mode::InFrameset;
        return;
      case Tag::Html:
        mode_ = head_ == kNoNode ? Mode::BeforeHead : Mode::AfterHead;
        return;
      default:
        break;
    }
    if (last) break;
  }
  mode_ = Mode::InBody;
}

// ---- insertion -------------------------------------------------------------------

TreeBuilder::Place TreeBuilder::appropriate_place(NodeId override_target) const {
  NodeId target = override_target != kNoNode ? override_target : current();
  Place place{target, kNoNode};
  const Node& tn = node(target);
  if (foster_parenting_ && tn.ns == Namespace::Html &&
      one_of(tn.tag, {Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr})) {
    std::size_t none = stack_.size();
    std::size_t last_template = last_open(Tag::Template);
    std::size_t last_table = last_open(Tag::Table);
    if (last_template != none && (last_table == none || last_template > last_table)) {
      place = {stack_[last_template], kNoNode};
    } else if (last_table == none) {
      place = {stack_[0], kNoNode};
    } else if (node(stack_[last_table]).parent != kNoNode) {
      place = {node(stack_[last_table]).parent, stack_[last_table]};
    } else {
      place = {stack_[last_table - 1], kNoNode};
    }
  }
  if (node(place.parent).kind == NodeKind::Element && is_html(place.parent, Tag::Template)) {
    place = {doc_.template_content(place.parent), kNoNode};
  }
  return place;
}

void TreeBuilder::insert_at(Place place, NodeId id) { doc_.insert(place.parent, id, place.before); }

NodeId TreeBuilder::create_element(Namespace ns, Tag tag, std::string_view name,
                                   std::span<const Attribute> attributes) {
  NodeId id = doc_.create_element(ns, tag, name);
  if (ns == Namespace::MathMl && tag == Tag::AnnotationXml) {
    for (const Attribute& a : attributes) {
      if (a.name == "encoding" && (eq_ignore_ascii_case(a.value, "text/html") ||
                                   eq_ignore_ascii_case(a.value, "application/xhtml+xml"))) {
        doc_.mark_html_integration_point(id);
      }
    }
  }
  return id;
}

NodeId TreeBuilder::create_element(Namespace ns, const TagToken& t) {
  return create_element(ns, t.tag, t.name, t.attributes());
}

NodeId TreeBuilder::insert_element(Namespace ns, const TagToken& t) {
  Place place = appropriate_place();
  NodeId id = create_element(ns, t);
  insert_at(place, id);
  push(id);
  return id;
}

NodeId TreeBuilder::insert_html(Tag tag) {
  Place place = appropriate_place();
  NodeId id = create_element(Namespace::Html, tag, tag_name(tag), {});
  insert_at(place, id);
  push(id);
  return id;
}

void TreeBuilder::insert_void(const TagToken& t) {
  insert_element(Namespace::Html, t);
  pop();
}

void TreeBuilder::insert_characters(std::string_view text, bool stable) {
  Place place = appropriate_place();
  if (node(place.parent).kind == NodeKind::Document) return;
  NodeId prev =
      place.before == kNoNode ? doc_.last_child(place.parent) : doc_.prev_sibling(place.before);
  if (prev == kNoNode || node(prev).kind != NodeKind::Text) {
    prev = doc_.create_text();
    insert_at(place, prev);
  }
  doc_.append_text(prev, text, stable);
}

void TreeBuilder::insert_comment(NodeId parent) {
  NodeId id = doc_.create_leaf(NodeKind::Comment);
  if (parent != kNoNode)
    doc_.insert(parent, id, kNoNode);
  else
    insert_at(appropriate_place(), id);
}

void TreeBuilder::insert_raw_text(const TagToken& t, TokenizerState state) {
  insert_element(Namespace::Html, t);
  tokenizer_->set_state(state);
  original_mode_ = mode_;
  mode_ = Mode::Text;
}

void TreeBuilder::insert_template(const TagToken& t) {
  push_marker();
  frameset_ok_ = false;
  mode_ = Mode::InTemplate;
  template_modes_.push_back(Mode::InTemplate);
  const std::string* mode = t.attribute("shadowrootmode");
  bool shadow = mode &&
                (eq_ignore_ascii_case(*mode, "open") || eq_ignore_ascii_case(*mode, "closed")) &&
                stack_.size() > 1;
  NodeId host = current();
  if (shadow) {
    const Node& h = node(host);
    bool can_host = h.ns == Namespace::Html &&
                    (valid_shadow_host_tag(h.tag) ||
                     (h.tag == Tag::Unknown && valid_custom_element_name(doc_.lower_name(host))));
    shadow = can_host && !doc_.is_shadow_host(host);
  }
  if (!shadow) {
    insert_element(Namespace::Html, t);
    return;
  }
  // A declarative shadow root: the template is open but not in the tree, and
  // its contents become the host's shadow root, which the tree does not walk.
  NodeId id = create_element(Namespace::Html, t);
  doc_.mark_shadow_host(host);
  push(id);
}

void TreeBuilder::end_template() {
  if (!has_open(Tag::Template)) return;
  generate_all_implied_end_tags();
  pop_until(Tag::Template);
  clear_formatting_to_marker();
  template_modes_.pop_back();
  reset_insertion_mode();
}

// ---- list of active formatting elements ------------------------------------------

void TreeBuilder::push_formatting(NodeId id, const TagToken& t) {
  std::size_t same = 0;
  std::size_t earliest = formatting_.size();
  for (std::size_t i = formatting_.size(); i-- > first_after_marker();) {
    const Formatting& f = formatting_[i];
    if (f.tag == t.tag && same_attributes(f.attributes(), t.attributes())) {
      ++same;
      earliest = i;
    }
  }
  if (same >= 3) erase_formatting(earliest);
  Formatting entry{id, t.tag, nullptr};
  if (!t.attributes().empty()) {
    entry.saved =
        std::make_unique<std::vector<Attribute>>(t.attributes().begin(), t.attributes().end());
  }
  formatting_.push_back(std::move(entry));
}

void TreeBuilder::erase_formatting(std::size_t index) {
  formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(index));
  for (std::size_t k = markers_.size(); k-- > 0 && markers_[k] > index;) --markers_[k];
}

void TreeBuilder::clear_formatting_to_marker() {
  formatting_.resize(first_after_marker());
  if (!markers_.empty()) markers_.pop_back();
}

void TreeBuilder::reconstruct_formatting() {
  std::size_t floor = first_after_marker();
  if (formatting_.size() == floor || on_stack(formatting_.back().node)) return;
  std::size_t i = formatting_.size() - 1;
  while (i > floor && !on_stack(formatting_[i - 1].node)) --i;
  for (; i < formatting_.size(); ++i) {
    Formatting& f = formatting_[i];
    Place place = appropriate_place();
    NodeId id = create_element(Namespace::Html, f.tag, tag_name(f.tag), f.attributes());
    insert_at(place, id);
    push(id);
    f.node = id;
  }
}

std::size_t TreeBuilder::formatting_index(NodeId id) const {
  for (std::size_t i = formatting_.size(); i-- > 0;) {
    if (formatting_[i].node == id) return i;
  }
  return formatting_.size();
}

std::size_t TreeBuilder::last_formatting_after_marker(Tag tag) const {
  for (std::size_t i = formatting_.size(); i-- > first_after_marker();) {
    if (formatting_[i].tag == tag) return i;
  }
  return formatting_.size();
}

bool TreeBuilder::adoption_agency(const TagToken& t) {
  NodeId cur = current();
  if (is_html(cur, t.tag) && formatting_index(cur) == formatting_.size()) {
    pop();
    return true;
  }
  for (int outer = 0; outer < 8; ++outer) {
    std::size_t fi = last_formatting_after_marker(t.tag);
    if (fi == formatting_.size()) return false;
    NodeId fe = formatting_[fi].node;
    if (!on_stack(fe)) {
      erase_formatting(fi);
      return true;
    }
    if (!node_in_scope(fe)) return true;
    std::size_t fe_index = stack_index(fe);
    std::size_t fb_index = stack_.size();
    for (std::size_t i = fe_index + 1; i < stack_.size(); ++i) {
      if (is_special(stack_[i])) {
        fb_index = i;
        break;
      }
    }
    if (fb_index == stack_.size()) {
      while (stack_.size() > fe_index) pop();
      erase_formatting(fi);
      return true;
    }
    NodeId furthest = stack_[fb_index];
    NodeId common_ancestor = stack_[fe_index - 1];
    std::size_t bookmark = fi;
    NodeId last = furthest;
    std::size_t ni = fb_index;
    for (int inner = 1;; ++inner) {
      --ni;
      NodeId n = stack_[ni];
      if (n == fe) break;
      std::size_t nf = formatting_index(n);
      if (inner > 3 && nf != formatting_.size()) {
        erase_formatting(nf);
        if (nf < bookmark) --bookmark;
        if (nf < fi) --fi;
        nf = formatting_.size();
      }
      if (nf == formatting_.size()) {
        remove_from_stack(n);
        continue;
      }
      Formatting& entry = formatting_[nf];
      NodeId fresh =
          create_element(Namespace::Html, entry.tag, tag_name(entry.tag), entry.attributes());
      entry.node = fresh;
      replace_in_stack(ni, fresh);
      if (last == furthest) bookmark = nf + 1;
      doc_.detach(last);
      doc_.insert(fresh, last, kNoNode);
      last = fresh;
    }
    doc_.detach(last);
    insert_at(appropriate_place(common_ancestor), last);
    Formatting saved = std::move(formatting_[fi]);
    NodeId fresh =
        create_element(Namespace::Html, saved.tag, tag_name(saved.tag), saved.attributes());
    doc_.move_children(furthest, fresh);
    doc_.insert(furthest, fresh, kNoNode);
    saved.node = fresh;
    formatting_.insert(formatting_.begin() + static_cast<std::ptrdiff_t>(bookmark),
                       std::move(saved));
    formatting_.erase(formatting_.begin() +
                      static_cast<std::ptrdiff_t>(bookmark <= fi ? fi + 1 : fi));
    remove_from_stack(fe);
    std::size_t fb_now = stack_index(furthest);
    stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(fb_now + 1), fresh);
    mark_open(fresh);
  }
  return true;
}

void TreeBuilder::any_other_end_tag(const TagToken& t) {
  // Without an open element of that name the walk could only end at a special
  // element, so skip it: deep stacks then cost nothing per stray end tag.
  if (!has_open(t.tag)) return;
  for (std::size_t i = stack_.size(); i-- > 0;) {
    NodeId n = stack_[i];
    if (node(n).ns == Namespace::Html && same_name(n, t)) {
      generate_implied_end_tags(t.tag);
      pop_until_node(n);
      return;
    }
    if (is_special(n)) return;
  }
}

}  // namespace pellomantix::html5
