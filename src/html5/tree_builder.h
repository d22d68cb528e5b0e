// Tree construction: the insertion modes of the HTML parsing algorithm, fed by the
// Tokenizer, building into one Document. Internal to the parser.
//
// Every rule runs in time independent of the depth of the stack of open
// elements and of the length of the list of active formatting elements (see
// OpenElements and FormattingList), and no rule recurses: a token that the
// standard reprocesses goes round the dispatcher's loop again.
//
// The standard's tree can be far larger than its input: formatting elements
// left open are copied into every later block (N of them into M blocks make N
// times M elements), and the adoption agency and selectedcontent make copies
// too. Copies are made while the document holds fewer than an eighth as many
// of them as it has input bytes, plus 4096. Well-formed pages need none, and
// one that leaves formatting elements open reopens a few of them per block of
// tens of bytes, so every document of ordinary shape gets the standard's tree.
// Past that, no more are made: elements are not reconstructed, the adoption
// agency closes its formatting element (with what is open above it) instead of
// copying it, and selectedcontent keeps what it holds. The text of such a document is all there,
// though its structure, and so the spacing between text nodes, can then differ.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "html5/dom.h"
#include "html5/formatting_list.h"
#include "html5/open_elements.h"
#include "html5/tag_sets.h"
#include "html5/tokenizer.h"

namespace pellomantix::html5 {

class TreeBuilder final : public TokenSink {
 public:
  // `input_size` sets how many copies the document may hold.
  TreeBuilder(Document& doc, std::size_t input_size);
  void set_tokenizer(Tokenizer& tokenizer) { tokenizer_ = &tokenizer; }

  void characters(std::string_view text, bool stable) override;
  void tag(TagToken& token) override;
  void comment() override;
  void doctype(const DoctypeToken& token) override;
  void end_of_file() override;
  bool in_foreign_content() const override;

 private:
  // The insertion modes; there is no "in head noscript", the scripting flag
  // being on.
  enum class Mode : std::uint8_t {
    Initial,
    BeforeHtml,
    BeforeHead,
    InHead,
    AfterHead,
    InBody,
    Text,
    InTable,
    InTableText,
    InCaption,
    InColumnGroup,
    InTableBody,
    InRow,
    InCell,
    InTemplate,
    AfterBody,
    InFrameset,
    AfterFrameset,
    AfterAfterBody,
    AfterAfterFrameset,
  };
  enum class Kind : std::uint8_t { Chars, Start, End, Comment, Doctype, Eof };
  struct Token {
    Kind kind = Kind::Eof;
    std::string_view text{};  // Chars
    bool stable = false;      // Chars: text lies in the parser's input
    TagToken* tag = nullptr;
    const DoctypeToken* doctype = nullptr;
    bool is(Kind k, Tag t) const { return kind == k && tag->tag == t; }
  };
  // What a rule asks of the dispatcher: nothing more, or to process the token
  // again (in the insertion mode it may have switched to).
  enum class Step : bool { Done, Reprocess };
  enum class Scope : std::uint8_t { Default, ListItem, Button, Table };
  struct Place {
    NodeId parent;
    NodeId before;  // kNoNode: append
  };

  template <class F>
  void take_leading_space(Token& t, F&& space);
  void insert_frameset_space(std::string_view text);

  void process(Token& t);
  Step dispatch(Token& t);
  Step process_in(Mode mode, Token& t);
  Step foreign_content(Token& t);
  Step foreign_end_tag(Token& t);

  Step initial(Token& t);
  Step before_html(Token& t);
  Step before_head(Token& t);
  Step in_head(Token& t);
  Step after_head(Token& t);
  Step in_body(Token& t);
  Step in_body_start_tag(Token& t);
  Step in_body_end_tag(Token& t);
  void list_item_start(const TagToken& tag);
  Step text_mode(Token& t);
  Step in_table(Token& t);
  Step in_table_text(Token& t);
  Step in_caption(Token& t);
  Step in_column_group(Token& t);
  Step in_table_body(Token& t);
  Step in_row(Token& t);
  Step in_cell(Token& t);
  Step in_template(Token& t);
  Step after_body(Token& t);
  Step in_frameset(Token& t);
  Step after_frameset(Token& t);
  Step after_after_body(Token& t);
  Step after_after_frameset(Token& t);
  Step with_foster_parenting(Token& t);

  // Node tests.
  const Node& node(NodeId id) const { return doc_.node(id); }
  bool is_html(NodeId id, Tag tag) const {
    const Node& n = node(id);
    return n.tag == tag && n.ns == Namespace::Html;
  }
  bool is_special(NodeId id) const { return kSpecial.has(node(id)); }
  bool one_of_html(NodeId id, TagSet tags) const {
    return node(id).ns == Namespace::Html && tags.has(node(id).tag);
  }
  bool is_mathml_text_integration_point(NodeId id) const;
  bool is_html_integration_point(NodeId id) const;

  // Stack of open elements.
  NodeId current() const { return open_.current(); }
  // The second element of the stack, or kNoNode.
  NodeId second_element() const;
  void push(NodeId id);
  // Pops the current node; an option popped updates its select's selectedcontent.
  void pop();
  void pop_until(Tag tag);  // pops up to and including the topmost HTML `tag`
  void pop_until_slot(Slot s);
  bool on_stack(NodeId id) const { return node(id).open; }
  bool has_open(Tag tag) const { return open_.count(tag) != 0; }
  bool in_scope(Tag tag, Scope scope) const { return scoped(tag, scope) != kNoSlot; }
  // The slot of the topmost HTML `tag` when it is in `scope`, else kNoSlot.
  Slot scoped(Tag tag, Scope scope) const;
  // If `tag` is in `scope`: generates implied end tags (but for `except`) and
  // pops up to the topmost `tag`. Whether it was in scope.
  bool close_element(Tag tag, Scope scope, Tag except = Tag::Unknown);
  bool heading_in_scope() const;
  // The topmost element that ends `scope`, or kNoSlot.
  Slot scope_end(Scope scope) const;
  void generate_implied_end_tags(Tag except = Tag::Unknown);
  void generate_all_implied_end_tags();
  void close_p();
  void close_p_if_in_button_scope();
  void clear_stack_back_to(TagSet tags);
  void reset_insertion_mode();

  // Insertion.
  Place appropriate_place(NodeId override_target = kNoNode) const;
  Place foster_place() const;
  void insert_at(Place place, NodeId id);
  NodeId create_element(Namespace ns, const TagToken& t);
  NodeId insert_element(Namespace ns, const TagToken& t);
  NodeId insert_html(Tag tag);  // for a start tag the parser makes up, without attributes
  void insert_void(const TagToken& t);
  void insert_characters(std::string_view text, bool stable);
  void insert_comment(NodeId parent = kNoNode);
  void insert_raw_text(const TagToken& t, TokenizerState state);
  void insert_template(const TagToken& t);
  void end_template();

  // List of active formatting elements.
  void push_formatting(NodeId id, const TagToken& t);
  void reconstruct_formatting();
  // Makes a copy of a formatting element for the list entry `e`, if the
  // document may hold another copy; kNoNode if not.
  NodeId copy_for(EntryId e);
  bool adoption_agency(const TagToken& t);  // false: act as any other end tag
  bool adoption_step(const TagToken& t);    // one pass of the outer loop; false: done
  void any_other_end_tag(const TagToken& t);

  // select, option and selectedcontent (select_content.cc).
  struct SelectState {
    NodeId selected = kNoNode;         // the option whose selectedness is true
    NodeId selectedcontent = kNoNode;  // the first selectedcontent inside
    bool selectedcontent_disabled = false;
    bool multiple = false;
    bool display_size_one = true;
    std::vector<NodeId> filled;  // later selectedcontent elements that got children
  };
  struct SelectedcontentState {
    std::uint32_t select;  // index into selects_
    bool filled = false;
  };
  void select_inserted(NodeId select, const TagToken& t);
  void option_inserted(NodeId option, NodeId parent, const TagToken& t);
  void selectedcontent_inserted(NodeId selectedcontent);
  void option_popped(NodeId option);
  // Notes a selectedcontent other than its select's first that gets children.
  void note_child_of(NodeId parent) {
    if (!selectedcontents_.empty()) note_selectedcontent_child(parent);
  }
  void note_selectedcontent_child(NodeId parent);
  // The select whose list of options an option inserted now joins, as the stack
  // of open elements tells; kNoSlot if none.
  Slot nearest_select() const;
  // Replaces the children of `selectedcontent` by copies of those of `option`,
  // if the document may hold them.
  void clone_option_into(NodeId option, NodeId selectedcontent);

  Document& doc_;
  Tokenizer* tokenizer_ = nullptr;
  Mode mode_ = Mode::Initial;
  Mode original_mode_ = Mode::Initial;
  std::vector<Mode> template_modes_;
  OpenElements open_;
  FormattingList formatting_;
  std::size_t copies_left_;
  NodeId head_ = kNoNode;
  NodeId form_ = kNoNode;
  bool frameset_ok_ = true;
  bool quirks_ = false;
  bool foster_parenting_ = false;
  bool skip_newline_ = false;
  std::string pending_table_text_;
  bool pending_table_text_has_content_ = false;
  std::vector<SelectState> selects_;
  std::vector<SelectedcontentState> selectedcontents_;
  // Scratch of the adoption agency, kept to reuse their memory.
  std::vector<Slot> between_;
  std::vector<Slot> kept_;
  std::vector<std::pair<NodeId, Slot>> moved_;
  std::vector<std::pair<NodeId, NodeId>> copy_work_;
};

}  // namespace pellomantix::html5
