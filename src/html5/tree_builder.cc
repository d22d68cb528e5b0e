/*
 * Builds the document tree from the tokens a tokenizer delivers. Each sink callback wraps its
 * argument in a Token and runs it through dispatch, which looks at the current node and picks
 * either the current insertion mode's handler or the foreign content rules, again and again while
 * the handler asks for a reprocess. The helpers further down keep three structures in agreement:
 * the document, the stack of open elements and the list of active formatting elements. A slot is a
 * position on the stack, with 0 at the bottom, so comparing two slots tells which element stands
 * higher.
 */
#include "html5/tree_builder.h"

#include <algorithm>

#include "base/ascii.h"

namespace pellomantix::html5 {
namespace {

// The elements whose topmost open one decides the insertion mode on a reset.
const ElementSet kResetModeElements = {
    {Tag::Html, Tag::Head, Tag::Body, Tag::Frameset, Tag::Table, Tag::Template, Tag::Caption,
     Tag::Colgroup, Tag::Tbody, Tag::Thead, Tag::Tfoot, Tag::Tr, Tag::Td, Tag::Th},
    {},
    {}};

// The targets whose children foster parenting puts elsewhere.
constexpr TagSet kFosterParentingTargets = {Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead,
                                            Tag::Tr};

// A valid custom element name: a lower-case ASCII letter, then name characters,
// at least one '-', and not one of the reserved hyphenated names.
bool valid_custom_element_name(std::string_view name) {
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
  if (name.find('-') == std::string_view::npos) return false;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') return false;
    auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchecked, so a name with multi-byte UTF-8 characters is accepted
    // without decoding it. "my-card" passes, "my-card!" fails here, and "font-face" gets through
    // this loop but is stopped by the list below.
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

TreeBuilder::TreeBuilder(Document& doc, std::size_t input_size)
    : doc_(doc),
      // An open element takes a tag of three bytes or more, copies aside.
      open_(doc, input_size / 3 + 64),
      formatting_(doc),
      copies_left_(input_size / 8 + 4096) {
  // A node per two input bytes (`<a>x`: an element and a text) and the copies
  // allowed: more than ordinary pages make by far. Markup that needs more (a
  // table's implied elements come a few per tag) makes the array grow.
  doc_.reserve_nodes(input_size / 2 + copies_left_ + 64);
}

void TreeBuilder::characters(std::string_view text, bool stable) {
  // The flag concerns the very next token: tags, comments and doctypes clear it unused. The text
  // must not be empty here, since its first byte is read before the test for emptiness.
  if (skip_newline_) {
    skip_newline_ = false;
    if (text[0] == '\n') text.remove_prefix(1);
    // A run that was just the newline makes no token at all, so handlers are not given an empty
    // run from here.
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
  // Stopping parsing pops every element, which matters to options.
  while (!open_.empty()) pop();
}

bool TreeBuilder::in_foreign_content() const {
  // An empty stack counts as HTML content, and has to be ruled out before asking for the current
  // node.
  return !open_.empty() && node(current()).ns != Namespace::Html;
}

void TreeBuilder::process(Token& t) {
  // Every round dispatches afresh, because the handler may have changed the mode or the stack. A
  // handler that asks for a reprocess must have changed something the next round looks at, or the
  // loop would not end.
  while (dispatch(t) == Step::Reprocess) {
  }
}

// The tree construction dispatcher.
TreeBuilder::Step TreeBuilder::dispatch(Token& t) {
  // The end of the input goes to the mode's handler even when the current node is foreign.
  if (open_.empty() || t.kind == Kind::Eof) return process_in(mode_, t);
  NodeId cur = current();
  const Node& n = node(cur);
  bool html_rules = n.ns == Namespace::Html;
  // In a MathML text integration point, text and start tags follow the HTML rules, except for
  // mglyph and malignmark, which stay foreign. End tags and comments stay foreign too.
  if (!html_rules && is_mathml_text_integration_point(cur)) {
    html_rules = t.kind == Kind::Chars || (t.kind == Kind::Start && t.tag->tag != Tag::Mglyph &&
                                           t.tag->tag != Tag::Malignmark);
  }
  // An svg start tag directly inside annotation-xml follows the HTML rules whatever the element's
  // encoding; other start tags need the integration point test below.
  if (!html_rules && n.ns == Namespace::MathMl && n.tag == Tag::AnnotationXml &&
      t.kind == Kind::Start && t.tag->tag == Tag::Svg) {
    html_rules = true;
  }
  if (!html_rules && is_html_integration_point(cur)) {
    html_rules = t.kind == Kind::Start || t.kind == Kind::Chars;
  }
  return html_rules ? process_in(mode_, t) : foreign_content(t);
}

TreeBuilder::Step TreeBuilder::process_in(Mode mode, Token& t) {
  // The mode is an argument rather than read from mode_, so one mode's rules can be applied while
  // another stays current. With no default case, a compiler that warns about unhandled enumerators
  // points here when a mode is added.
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
  return Step::Done;
}

// ---- node tests --------------------------------------------------------------

bool TreeBuilder::is_mathml_text_integration_point(NodeId id) const {
  const Node& n = node(id);
  return n.ns == Namespace::MathMl && kMathMlTextIntegrationPoints.has(n.tag);
}

bool TreeBuilder::is_html_integration_point(NodeId id) const {
  const Node& n = node(id);
  if (n.ns == Namespace::Svg) return kSvgHtmlIntegrationPoints.has(n.tag);
  // Outside SVG the answer is a flag on the node, set by create_element from the encoding
  // attribute, as the token's attributes are gone by the time this is asked.
  return n.html_integration_point;
}

// ---- stack of open elements ----------------------------------------------------

NodeId TreeBuilder::second_element() const {
  // Slot 0 holds the bottom element, so the next one up is the second; kNoNode when nothing stands
  // on the first.
  Slot s = open_.above(0);
  return s == kNoSlot ? kNoNode : open_.at(s);
}

void TreeBuilder::push(NodeId id) { open_.push(id); }

void TreeBuilder::pop() {
  // The element is off the stack before option_popped runs, so that call sees the stack without
  // the option.
  NodeId id = open_.pop();
  // Only an option of a select has anything to do when popped.
  if (!selects_.empty() && is_html(id, Tag::Option)) option_popped(id);
}

void TreeBuilder::pop_until(Tag tag) {
  // Pops the topmost element of the tag along with everything above it. A tag that is not open
  // becomes slot 0, which empties the whole stack, so callers must know that one is open.
  Slot s = open_.top(tag);
  pop_until_slot(s == kNoSlot ? 0 : s);
}

void TreeBuilder::pop_until_slot(Slot s) {
  while (!open_.empty() && open_.top_slot() >= s) pop();
}

// The stack keeps the topmost boundary of the default scope at hand; the other
// scopes add a few HTML elements to it or stand apart, and asking for those by
// tag is cheaper than a walk over the set (the asserts keep the two in step).
static_assert(kListItemScope.minus(kScope) == html_elements({Tag::Ol, Tag::Ul}));
static_assert(kButtonScope.minus(kScope) == html_elements({Tag::Button}));
static_assert(kTableScope == html_elements({Tag::Html, Tag::Table, Tag::Template}));

Slot TreeBuilder::scope_end(Scope scope) const {
  // The highest boundary wins. With a default boundary at slot 2 and a button at slot 5, the
  // button scope ends at 5, so a p at slot 3 is not in button scope although it is in the default
  // one.
  switch (scope) {
    case Scope::Default:
      return open_.top_scope_boundary();
    case Scope::ListItem:
      return higher(open_.top_scope_boundary(), higher(open_.top(Tag::Ol), open_.top(Tag::Ul)));
    case Scope::Button:
      return higher(open_.top_scope_boundary(), open_.top(Tag::Button));
    case Scope::Table:
      return higher(open_.top(Tag::Html), higher(open_.top(Tag::Table), open_.top(Tag::Template)));
  }
  return kNoSlot;
}

// The topmost element of the tag is in scope when no element that ends the
// scope stands above it (it may end the scope itself).
Slot TreeBuilder::scoped(Tag tag, Scope scope) const {
  if (!has_open(tag)) return kNoSlot;
  Slot s = open_.top(tag);
  Slot end = scope_end(scope);
  // The comparison admits equality for elements that are boundaries themselves: a table at slot 4
  // ends the table scope at 4 and is still in it.
  return end == kNoSlot || s >= end ? s : kNoSlot;
}

bool TreeBuilder::close_element(Tag tag, Scope scope, Tag except) {
  // When the element is not in scope the stack stays untouched and the result is false. If the tag
  // is one whose end can be implied, `except` should name it: otherwise the implied end tags would
  // pop the element itself and could go on to those below it.
  Slot s = scoped(tag, scope);
  if (s == kNoSlot) return false;
  generate_implied_end_tags(except);
  pop_until_slot(s);
  return true;
}

bool TreeBuilder::heading_in_scope() const {
  // Looking at the topmost heading is enough, whatever its level: if a boundary stands above it,
  // the same boundary stands above all lower headings.
  Slot heading = open_.top_of(kHeadingElements);
  if (heading == kNoSlot) return false;
  Slot end = open_.top_scope_boundary();
  return end == kNoSlot || heading >= end;
}

void TreeBuilder::generate_implied_end_tags(Tag except) {
  while (!open_.empty()) {
    const Node& n = node(current());
    // Stops at the first element that is foreign, exempt or outside the set, so an implied-end
    // element beneath such a one stays open.
    if (n.ns != Namespace::Html || n.tag == except || !kImpliedEndTags.has(n.tag)) return;
    pop();
  }
}

void TreeBuilder::generate_all_implied_end_tags() {
  while (!open_.empty()) {
    const Node& n = node(current());
    if (n.ns != Namespace::Html || !kImpliedEndTagsThoroughly.has(n.tag)) return;
    pop();
  }
}

void TreeBuilder::close_p() {
  // Exempting p keeps this from popping the paragraph and then continuing below it. Whatever still
  // stands above the p goes with it in the next call, which needs a p to be open.
  generate_implied_end_tags(Tag::P);
  pop_until(Tag::P);
}

void TreeBuilder::close_p_if_in_button_scope() {
  if (in_scope(Tag::P, Scope::Button)) close_p();
}

void TreeBuilder::clear_stack_back_to(TagSet tags) {
  // The bottom element is never popped here, even when it is not in the set, so there is a current
  // node on every round.
  while (open_.top_slot() > 0) {
    const Node& n = node(current());
    if (n.ns == Namespace::Html && tags.has(n.tag)) return;
    pop();
  }
}

void TreeBuilder::reset_insertion_mode() {
  // One lookup of the topmost deciding element replaces a walk down the stack. With html, body,
  // table, tbody and tr open it finds the tr, and the mode becomes InRow.
  Slot s = open_.top_of(kResetModeElements);
  switch (s == kNoSlot ? Tag::Unknown : node(open_.at(s)).tag) {
    case Tag::Td:
    case Tag::Th:
      mode_ = Mode::InCell;
      return;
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
      // Relies on template_modes_ holding an entry for the open template: insert_template adds
      // one, and end_template removes its own before coming here, so the last entry belongs to the
      // template that is now topmost.
      mode_ = template_modes_.back();
      return;
    case Tag::Head:
      mode_ = Mode::InHead;
      return;
    case Tag::Frameset:
      mode_ = Mode::InFrameset;
      return;
    case Tag::Html:
      // With only html deciding, a head that has not been seen yet is still to come; otherwise it
      // is already closed.
      mode_ = head_ == kNoNode ? Mode::BeforeHead : Mode::AfterHead;
      return;
    default:
      // Reached for body, and also when none of the deciding elements is open.
      mode_ = Mode::InBody;
      return;
  }
}

// ---- insertion -------------------------------------------------------------------

TreeBuilder::Place TreeBuilder::appropriate_place(NodeId override_target) const {
  NodeId target = override_target != kNoNode ? override_target : current();
  const Node& tn = node(target);
  // Foster parenting needs both the flag and an HTML table-structure target; a td as the target,
  // say, takes its children normally even while the flag is set.
  Place place = foster_parenting_ && tn.ns == Namespace::Html && kFosterParentingTargets.has(tn.tag)
                    ? foster_place()
                    : Place{target, kNoNode};
  // Contents of a template go to the end of its separate content node. This comes after foster
  // parenting because foster_place may itself answer with a template. The parent can be something
  // other than an element, hence the test of its kind.
  if (node(place.parent).kind == NodeKind::Element && is_html(place.parent, Tag::Template)) {
    place = {doc_.template_content(place.parent), kNoNode};
  }
  return place;
}

TreeBuilder::Place TreeBuilder::foster_place() const {
  Slot last_template = open_.top(Tag::Template);
  Slot last_table = open_.top(Tag::Table);
  // A template opened inside the last table catches the content: with the table at slot 3 and the
  // template at slot 5, the answer is the template.
  if (last_template != kNoSlot && (last_table == kNoSlot || last_template > last_table)) {
    return {open_.at(last_template), kNoNode};
  }
  // With no table open either, the bottom element of the stack takes the content.
  if (last_table == kNoSlot) return {open_.at(0), kNoNode};
  // The table's parent in the tree is used, not its neighbour on the stack, since the two can
  // differ; the content lands just before the table.
  if (NodeId table = open_.at(last_table); node(table).parent != kNoNode) {
    return {node(table).parent, table};
  }
  // A table without a parent has no place before it, so the content goes to the end of the element
  // just below it on the stack.
  return {open_.at(open_.below(last_table)), kNoNode};
}

void TreeBuilder::insert_at(Place place, NodeId id) {
  doc_.insert(place.parent, id, place.before);
  note_child_of(place.parent);
}

NodeId TreeBuilder::create_element(Namespace ns, const TagToken& t) {
  // A known tag identifies its own name; the name index is looked up just for unknown tags and is
  // 0 otherwise.
  NodeId id = doc_.create_element(ns, t.tag, t.tag == Tag::Unknown ? doc_.name_index(t.name) : 0);
  if (ns == Namespace::MathMl && t.tag == Tag::AnnotationXml) {
    std::optional<std::string_view> encoding = t.attribute("encoding");
    if (encoding && (eq_ignore_ascii_case(*encoding, "text/html") ||
                     eq_ignore_ascii_case(*encoding, "application/xhtml+xml"))) {
      doc_.mark_html_integration_point(id);
    }
  }
  return id;
}

NodeId TreeBuilder::insert_element(Namespace ns, const TagToken& t) {
  Place place = appropriate_place();
  NodeId id = create_element(ns, t);
  insert_at(place, id);
  // These hooks run when the element is already in the tree but not yet on the stack, so current()
  // is still the element that was open before it. The option's hook gets the actual parent, which
  // foster parenting or a template can make different from current().
  if (ns == Namespace::Html) {
    switch (t.tag) {
      case Tag::Select:
        select_inserted(id, t);
        break;
      case Tag::Option:
        option_inserted(id, place.parent, t);
        break;
      case Tag::Optgroup:
        // The presence of the attribute counts, not its value: an empty disabled attribute also
        // stores 1.
        doc_.set_builder_data(id, t.attribute("disabled") ? 1 : 0);
        break;
      case Tag::Selectedcontent:
        selectedcontent_inserted(id);
        break;
      default:
        break;
    }
  }
  push(id);
  return id;
}

NodeId TreeBuilder::insert_html(Tag tag) {
  // For elements without a token of their own. The select, option, optgroup and selectedcontent
  // handling of insert_element is not done here, so those tags must go through that function.
  Place place = appropriate_place();
  NodeId id = doc_.create_element(Namespace::Html, tag, 0);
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
  // The document node takes no text, so such a run is dropped.
  if (node(place.parent).kind == NodeKind::Document) return;
  // The text joins the node just before the insertion point. For foster-parented text that is the
  // sibling before the table, so two runs in a row, "a" and "b", end up in one text node "ab"
  // there.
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
  // kNoNode asks for the usual insertion place; an explicit parent gets the comment as its last
  // child, past any foster parenting or template redirection.
  if (parent != kNoNode)
    doc_.insert(parent, id, kNoNode);
  else
    insert_at(appropriate_place(), id);
}

void TreeBuilder::insert_raw_text(const TagToken& t, TokenizerState state) {
  insert_element(Namespace::Html, t);
  // Must happen while the start tag is being handled: the tokenizer copies the current tag's name
  // at this moment, and that name decides which end tag closes the raw text.
  tokenizer_->set_state(state);
  // Saved before the switch to Text, which would otherwise overwrite the mode to come back to.
  original_mode_ = mode_;
  mode_ = Mode::Text;
}

void TreeBuilder::insert_template(const TagToken& t) {
  // The marker keeps formatting elements opened outside from being reconstructed inside the
  // template. It and the mode pushed below are both taken back by end_template.
  formatting_.push_marker();
  frameset_ok_ = false;
  mode_ = Mode::InTemplate;
  template_modes_.push_back(Mode::InTemplate);
  std::optional<std::string_view> mode = t.attribute("shadowrootmode");
  // Besides a value of open or closed in any letter case, a shadow root needs a current node other
  // than the bottom element of the stack.
  bool shadow = mode &&
                (eq_ignore_ascii_case(*mode, "open") || eq_ignore_ascii_case(*mode, "closed")) &&
                open_.top_slot() > 0;
  NodeId host = current();
  if (shadow) {
    const Node& h = node(host);
    bool can_host = h.ns == Namespace::Html &&
                    (kValidShadowHostNames.has(h.tag) ||
                     (h.tag == Tag::Unknown && valid_custom_element_name(doc_.lower_name(host))));
    // A host takes one shadow root; a second such template in it is inserted as an ordinary
    // element.
    shadow = can_host && !doc_.is_shadow_host(host);
  }
  if (!shadow) {
    insert_element(Namespace::Html, t);
    return;
  }
  // A declarative shadow root: the template is open but not in the tree, and
  // its contents become the host's shadow root, which the tree does not walk.
  NodeId id = create_element(Namespace::Html, t);
  // The mark makes the test above refuse another root for this host. Once pushed, the parentless
  // template is the current node, and appropriate_place sends what follows into its content node.
  doc_.mark_shadow_host(host);
  push(id);
}

void TreeBuilder::end_template() {
  // Without an open template, pop_until would empty the stack and template_modes_ would lose an
  // entry that is not this tag's.
  if (!has_open(Tag::Template)) return;
  generate_all_implied_end_tags();
  pop_until(Tag::Template);
  formatting_.clear_to_marker();
  // Has to precede the reset, which reads the last entry when an outer template is still open.
  template_modes_.pop_back();
  reset_insertion_mode();
}

// ---- list of active formatting elements ------------------------------------------

void TreeBuilder::push_formatting(NodeId id, const TagToken& t) {
  // The entry remembers the top slot as its element's position, so the element must already be
  // pushed and still be the current node.
  formatting_.push(id, t, open_.top_slot());
}

NodeId TreeBuilder::copy_for(EntryId e) {
  // The allowance bounds the elements made without a tag in the input asking for each: 8000 bytes
  // of input start with 8000 / 8 + 4096 = 5096 copies. A copy has the entry's tag but no
  // attributes. Callers get kNoNode once the allowance is spent.
  if (copies_left_ == 0) return kNoNode;
  --copies_left_;
  return doc_.create_element(Namespace::Html, formatting_[e].tag, 0);
}

void TreeBuilder::reconstruct_formatting() {
  EntryId e = formatting_.last();
  // If the last entry is open or is cut off by a marker, there is nothing to reopen.
  if (e == kNoEntry || !formatting_.after_marker(e) || on_stack(formatting_[e].node)) return;
  if (copies_left_ == 0) return;
  // Walks back to the earliest entry of the closed run, so the loop below can reopen them
  // outermost first. After a p holding an open b and i is closed, text that follows makes this go
  // from i back to b; then b is copied, and i inside it.
  for (EntryId p = formatting_[e].prev;
       p != kNoEntry && formatting_.after_marker(p) && !on_stack(formatting_[p].node);
       p = formatting_[p].prev) {
    e = p;
  }
  for (;; e = formatting_[e].next) {
    NodeId copy = copy_for(e);
    // Running out midway leaves the remaining entries closed; those already copied stay open and
    // valid.
    if (copy == kNoNode) return;
    insert_at(appropriate_place(), copy);
    push(copy);
    formatting_.set_node(e, copy);
    formatting_[e].slot = open_.top_slot();
    if (e == formatting_.last()) return;
  }
}

bool TreeBuilder::adoption_agency(const TagToken& t) {
  NodeId cur = current();
  // An element of the tag that is current but not in the list needs no rearranging.
  if (is_html(cur, t.tag) && formatting_.entry_of(cur) == kNoEntry) {
    pop();
    return true;
  }
  // Each full pass moves the formatting element into one more special element. For a b around two
  // nested divs, passes one and two each move it a div deeper, and pass three finds no block above
  // it and closes it. Eight passes are the limit for one end tag.
  for (int outer = 0; outer < 8; ++outer) {
    EntryId fi = formatting_.last_after_marker(t.tag);
    // False tells the caller that the list has no entry for this tag after the last marker.
    if (fi == kNoEntry) return false;
    if (!adoption_step(t)) return true;
  }
  return true;
}

// One pass of the adoption agency's outer loop, for the formatting element of
// `t`'s tag; false when the algorithm is done.
bool TreeBuilder::adoption_step(const TagToken& t) {
  EntryId fi = formatting_.last_after_marker(t.tag);
  NodeId fe = formatting_[fi].node;
  // The entry has outlived its element, so dropping the entry is all there is to do.
  if (!on_stack(fe)) {
    formatting_.erase(fi);
    return false;
  }
  Slot fe_slot = formatting_[fi].slot;
  // A scope boundary above the formatting element, such as a table opened inside a b, makes the
  // end tag have no effect.
  if (Slot end = open_.top_scope_boundary(); end != kNoSlot && end > fe_slot) return false;
  // The furthest block: the lowest special element above the formatting element.
  between_.clear();
  Slot fb_slot = kNoSlot;
  for (Slot s = open_.above(fe_slot); s != kNoSlot; s = open_.above(s)) {
    if (is_special(open_.at(s))) {
      fb_slot = s;
      break;
    }
    between_.push_back(s);
  }
  // The copies this pass makes: the formatting element's and those of at most
  // three list entries just below the furthest block.
  std::size_t copies = 1;
  // Counted before anything is changed, because the copies made further down are used without
  // testing for kNoNode. With four listed elements in between, the count is 1 + 3 = 4. The limit
  // of three here must match the inner loop's.
  if (fb_slot != kNoSlot) {
    for (std::size_t i = between_.size(), n = 0; i-- > 0 && n < 3; ++n) {
      NodeId id = open_.at(between_[i]);
      if (kFormatting.has(node(id).tag) && formatting_.entry_of(id) != kNoEntry) ++copies;
    }
  }
  // With no block inside, or too few copies left, the formatting element is simply closed along
  // with everything above it.
  if (fb_slot == kNoSlot || copies > copies_left_) {
    pop_until_slot(fe_slot);
    formatting_.erase(fi);
    return false;
  }
  NodeId furthest = open_.at(fb_slot);
  NodeId common_ancestor = open_.at(open_.below(fe_slot));
  EntryId bookmark_after = kNoEntry;  // kNoEntry: the formatting element's own place
  NodeId last = furthest;
  kept_.clear();
  int inner = 0;
  // Goes from the furthest block down towards the formatting element, wrapping what was built so
  // far in a copy of each kept element. For b, i and div with b ending, the div goes into a copy
  // of i, that copy into b's former parent, and the div's children into a new b inside the div.
  for (std::size_t i = between_.size(); i-- > 0;) {
    ++inner;
    Slot s = between_[i];
    NodeId n = open_.at(s);
    EntryId ne = kFormatting.has(node(n).tag) && node(n).ns == Namespace::Html
                     ? formatting_.entry_of(n)
                     : kNoEntry;
    if (inner > 3 && ne != kNoEntry) {
      formatting_.erase(ne);
      ne = kNoEntry;
    }
    if (ne == kNoEntry) continue;  // leaves the stack with the rest of the range below
    NodeId copy = copy_for(ne);
    formatting_.set_node(ne, copy);
    open_.replace(s, copy);
    kept_.push_back(s);
    // True just for the first copy, the one nearest the block; the new formatting element follows
    // that entry in the list, as it will stand further in.
    if (last == furthest) bookmark_after = ne;
    doc_.detach(last);
    doc_.insert(copy, last, kNoNode);
    last = copy;
  }
  doc_.detach(last);
  // The common ancestor may be a table element, so the place is worked out with foster parenting
  // and templates in mind.
  insert_at(appropriate_place(common_ancestor), last);
  NodeId fresh = copy_for(fi);
  // The children move before the new element is added to the block; the other way round it would
  // be among the children moved into it.
  doc_.move_children(furthest, fresh);
  doc_.insert(furthest, fresh, kNoNode);
  formatting_.set_node(fi, fresh);
  if (bookmark_after != kNoEntry) formatting_.move_after(fi, bookmark_after);
  // The slots were gathered from the top down; reversed, with the block's slot added last, they
  // run upwards.
  std::reverse(kept_.begin(), kept_.end());
  kept_.push_back(fb_slot);
  open_.adopt(fe_slot, fb_slot, kept_, fresh, moved_);
  for (const auto& [id, s] : moved_) {
    if (EntryId e = kFormatting.has(node(id).tag) ? formatting_.entry_of(id) : kNoEntry;
        e != kNoEntry) {
      // Entries cache their element's slot, and the next pass reads it to find the formatting
      // element, so it has to follow the elements that moved.
      formatting_[e].slot = s;
    }
  }
  return true;
}

void TreeBuilder::any_other_end_tag(const TagToken& t) {
  Slot s = kNoSlot;
  if (t.tag != Tag::Unknown) {
    // Known tags are found by tag, others by interned name. A name the document has never interned
    // cannot belong to an open element, so the end tag is ignored.
    s = open_.top(t.tag);
  } else if (std::uint32_t name = doc_.find_name(t.name); name != StringInterner::kNotFound) {
    s = open_.top_named(name);
  }
  if (s == kNoSlot) return;
  // The walk down the stack would meet a special element first.
  if (Slot special = open_.top_special(); special != kNoSlot && special > s) return;
  generate_implied_end_tags(t.tag);
  pop_until_slot(s);
}

}  // namespace pellomantix::html5
