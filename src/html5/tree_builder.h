// Tree construction: the insertion modes of the HTML parsing algorithm, fed by the
// Tokenizer, building into one Document. Internal to the parser.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html5/dom.h"
#include "html5/tokenizer.h"

namespace pellomantix::html5 {

class TreeBuilder final : public TokenSink {
 public:
  // `input_size` lets the builder size its stack so deep documents do not
  // reallocate it.
  TreeBuilder(Document& doc, std::size_t input_size);
  void set_tokenizer(Tokenizer& tokenizer) { tokenizer_ = &tokenizer; }

  void characters(std::string_view text, bool stable) override;
  void tag(TagToken& token) override;
  void comment() override;
  void doctype(const DoctypeToken& token) override;
  void end_of_file() override;
  bool in_foreign_content() const override;

 private:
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
  enum class Scope : std::uint8_t { Default, ListItem, Button, Table };
  // An element entry of the list of active formatting elements. Markers are kept
  // apart (markers_), as the positions in the list where each one stands, since
  // tables and templates can push very many of them. Attributes live out of line
  // (most entries have none) to keep entries small.
  struct Formatting {
    NodeId node = kNoNode;
    Tag tag = Tag::Unknown;
    std::unique_ptr<std::vector<Attribute>> saved;
    std::span<const Attribute> attributes() const {
      return saved ? std::span<const Attribute>(*saved) : std::span<const Attribute>();
    }
  };
  struct Place {
    NodeId parent;
    NodeId before;  // kNoNode: append
  };

  template <class F>
  void take_leading_space(Token& t, F&& space);
  void insert_frameset_space(std::string_view text);

  void process(Token& t);
  void process_in(Mode mode, Token& t);
  void foreign_content(Token& t);

  void initial(Token& t);
  void before_html(Token& t);
  void before_head(Token& t);
  void in_head(Token& t);
  void after_head(Token& t);
  void in_body(Token& t);
  void in_body_start_tag(Token& t);
  void in_body_end_tag(Token& t);
  void text_mode(Token& t);
  void in_table(Token& t);
  void in_table_text(Token& t);
  void in_caption(Token& t);
  void in_column_group(Token& t);
  void in_table_body(Token& t);
  void in_row(Token& t);
  void in_cell(Token& t);
  void in_template(Token& t);
  void after_body(Token& t);
  void in_frameset(Token& t);
  void after_frameset(Token& t);
  void after_after_body(Token& t);
  void after_after_frameset(Token& t);

  // Node tests.
  const Node& node(NodeId id) const { return doc_.node(id); }
  bool is_html(NodeId id, Tag tag) const;
  bool is_special(NodeId id) const;
  bool is_mathml_text_integration_point(NodeId id) const;
  bool is_html_integration_point(NodeId id) const;
  bool same_name(NodeId id, const TagToken& t) const;

  // Stack of open elements.
  NodeId current() const { return stack_.back(); }
  void mark_open(NodeId id);
  void mark_closed(NodeId id);
  void push(NodeId id);
  void pop();
  void pop_until(Tag tag);  // pops up to and including the nearest HTML `tag`
  void pop_until_node(NodeId id);
  void remove_from_stack(NodeId id);
  void replace_in_stack(std::size_t index, NodeId id);
  std::size_t stack_index(NodeId id) const;  // stack_.size() when absent
  std::size_t last_open(Tag tag) const;      // of the nearest HTML `tag`, or stack_.size()
  bool on_stack(NodeId id) const { return node(id).open; }
  bool has_open(Tag tag) const { return open_count_[static_cast<std::size_t>(tag)] != 0; }
  bool in_scope(Tag tag, Scope scope) const;
  bool heading_in_scope() const;
  bool node_in_scope(NodeId id) const;
  bool is_scope_boundary(NodeId id, Scope scope) const;
  void generate_implied_end_tags(Tag except = Tag::Unknown);
  void generate_all_implied_end_tags();
  void close_p();
  void close_p_if_in_button_scope();
  void clear_stack_back_to(std::initializer_list<Tag> tags);
  void reset_insertion_mode();

  // Insertion.
  Place appropriate_place(NodeId override_target = kNoNode) const;
  void insert_at(Place place, NodeId id);
  NodeId create_element(Namespace ns, const TagToken& t);
  NodeId create_element(Namespace ns, Tag tag, std::string_view name,
                        std::span<const Attribute> attributes);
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
  void push_marker() { markers_.push_back(static_cast<std::uint32_t>(formatting_.size())); }
  std::size_t first_after_marker() const { return markers_.empty() ? 0 : markers_.back(); }
  void erase_formatting(std::size_t index);
  void clear_formatting_to_marker();
  void reconstruct_formatting();
  std::size_t formatting_index(NodeId id) const;  // formatting_.size() when absent
  std::size_t last_formatting_after_marker(Tag tag) const;
  bool adoption_agency(const TagToken& t);  // false: act as any other end tag
  void any_other_end_tag(const TagToken& t);

  Document& doc_;
  Tokenizer* tokenizer_ = nullptr;
  Mode mode_ = Mode::Initial;
  Mode original_mode_ = Mode::Initial;
  std::vector<Mode> template_modes_;
  std::vector<NodeId> stack_;
  std::array<std::uint32_t, kTagCount + 1> open_count_{};  // HTML elements on the stack, by tag
  std::vector<Formatting> formatting_;
  std::vector<std::uint32_t> markers_;
  NodeId head_ = kNoNode;
  NodeId form_ = kNoNode;
  bool frameset_ok_ = true;
  bool quirks_ = false;
  bool foster_parenting_ = false;
  bool skip_newline_ = false;
  std::string pending_table_text_;
  bool pending_table_text_has_content_ = false;
};

}  // namespace pellomantix::html5
