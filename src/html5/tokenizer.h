// The HTML tokenizer: turns newline-normalised text into tokens for a TokenSink.
//
// Input is UTF-8 (any bytes are accepted: every byte that the tokenizer does not
// recognise as markup is text). Character runs that are plain slices of the input
// are handed over as "stable" views into it; decoded or replaced text comes from
// the tokenizer's own buffer and is valid only during the call. Parse errors are
// not reported: the tokenizer recovers exactly as the standard prescribes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "html5/interner.h"
#include "html5/tags.h"

namespace pellomantix::html5 {

// A view of one attribute of a tag token, valid while the token is delivered.
struct Attribute {
  std::string_view name;  // lower case
  std::string_view value;
};

struct TagToken {
  bool end = false;
  bool self_closing = false;
  Tag tag = Tag::Unknown;
  std::string name;  // lower case

  class Attributes;
  Attributes attributes() const;
  std::size_t attribute_count() const { return spans_.size(); }
  // The value of the attribute `attr_name`, or nothing.
  std::optional<std::string_view> attribute(std::string_view attr_name) const;

  // For the tokenizer. Names and values of all attributes share one buffer; an
  // attribute is begun, its name appended, then closed (which drops a name the
  // tag already has: the first one stays), then its value appended.
  void clear_attributes() {
    // A dropped name took its text back, so no spans means no text.
    if (spans_.empty()) return;
    if (!name_table_.empty() || text_.size() > kKeptBytes) {
      release_attributes();
      return;
    }
    text_.clear();
    spans_.clear();
  }
  void begin_attribute() {
    auto start = static_cast<std::uint32_t>(text_.size());
    spans_.push_back({start, 0, start, 0});
  }
  void append_to_name(std::string_view s) { text_.append(s); }
  void append_to_name(char c) { text_.push_back(c); }
  // False when the name repeats an earlier one and the attribute was dropped.
  bool close_name();
  void append_to_value(std::string_view s) { text_.append(s); }
  void close_value() {
    Span& span = spans_.back();
    span.value_size = static_cast<std::uint32_t>(text_.size() - span.value_start);
  }

 private:
  struct Span {
    std::uint32_t name_start;
    std::uint32_t name_size;
    std::uint32_t value_start;
    std::uint32_t value_size;
  };
  std::string_view name_of(const Span& s) const {
    return {text_.data() + s.name_start, s.name_size};
  }
  std::string_view value_of(const Span& s) const {
    return {text_.data() + s.value_start, s.value_size};
  }
  // Up to this many attributes, a repeated name is found by comparing with each.
  static constexpr std::size_t kTableFrom = 16;
  // A tag of very many attributes leaves storage past this size to no later tag.
  static constexpr std::size_t kKeptBytes = 1 << 16;
  bool repeats_earlier_name();
  void release_attributes();
  void index_names();

  std::string text_;
  std::vector<Span> spans_;
  // Past a few attributes, the names are found through a table of span indexes,
  // built for the tag at hand and sized to its attributes.
  IdTable name_table_;
  HashKey key_ = process_hash_key();
};

class TagToken::Attributes {
 public:
  class Iterator {
   public:
    Iterator(const TagToken& t, std::size_t i) : t_(&t), i_(i) {}
    Attribute operator*() const {
      return {t_->name_of(t_->spans_[i_]), t_->value_of(t_->spans_[i_])};
    }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return i_ != o.i_; }

   private:
    const TagToken* t_;
    std::size_t i_;
  };
  explicit Attributes(const TagToken& t) : t_(t) {}
  Iterator begin() const { return {t_, 0}; }
  Iterator end() const { return {t_, t_.spans_.size()}; }
  bool empty() const { return t_.spans_.empty(); }
  std::size_t size() const { return t_.spans_.size(); }
  Attribute operator[](std::size_t i) const { return *Iterator(t_, i); }

 private:
  const TagToken& t_;
};

inline TagToken::Attributes TagToken::attributes() const { return Attributes(*this); }

struct DoctypeToken {
  std::string name;
  std::string public_id;
  std::string system_id;
  bool name_missing = true;
  bool public_missing = true;
  bool system_missing = true;
  bool force_quirks = false;
};

class TokenSink {
 public:
  virtual ~TokenSink() = default;
  // A run of characters. A run of U+0000 from the data state or a CDATA section
  // always comes alone, so a sink can test its first byte.
  virtual void characters(std::string_view text, bool stable) = 0;
  virtual void tag(TagToken& token) = 0;
  virtual void comment() = 0;
  virtual void doctype(const DoctypeToken& token) = 0;
  virtual void end_of_file() = 0;
  // Whether the adjusted current node is a non-HTML element (CDATA sections are
  // then recognised).
  virtual bool in_foreign_content() const = 0;
};

enum class TokenizerState : std::uint8_t {
  Data,
  Rcdata,
  Rawtext,
  ScriptData,
  Plaintext,
  TagOpen,
  EndTagOpen,
  TagName,
  RcdataLessThan,
  RawtextLessThan,
  EndTagNameLookahead,
  ScriptDataLessThan,
  ScriptDataEndTagOpen,
  ScriptDataEscapeStart,
  ScriptDataEscapeStartDash,
  ScriptDataEscaped,
  ScriptDataEscapedDash,
  ScriptDataEscapedDashDash,
  ScriptDataEscapedLessThan,
  ScriptDataEscapedEndTagOpen,
  ScriptDataDoubleEscapeStart,
  ScriptDataDoubleEscaped,
  ScriptDataDoubleEscapedDash,
  ScriptDataDoubleEscapedDashDash,
  ScriptDataDoubleEscapedLessThan,
  ScriptDataDoubleEscapeEnd,
  BeforeAttributeName,
  AttributeName,
  AfterAttributeName,
  BeforeAttributeValue,
  AttributeValueDoubleQuoted,
  AttributeValueSingleQuoted,
  AttributeValueUnquoted,
  AfterAttributeValueQuoted,
  SelfClosingStartTag,
  BogusComment,
  MarkupDeclarationOpen,
  CommentStart,
  CommentStartDash,
  Comment,
  CommentLessThan,
  CommentLessThanBang,
  CommentLessThanBangDash,
  CommentLessThanBangDashDash,
  CommentEndDash,
  CommentEnd,
  CommentEndBang,
  Doctype,
  BeforeDoctypeName,
  DoctypeName,
  AfterDoctypeName,
  AfterDoctypePublicKeyword,
  BeforeDoctypePublicId,
  DoctypePublicIdDoubleQuoted,
  DoctypePublicIdSingleQuoted,
  AfterDoctypePublicId,
  BetweenDoctypePublicAndSystemIds,
  AfterDoctypeSystemKeyword,
  BeforeDoctypeSystemId,
  DoctypeSystemIdDoubleQuoted,
  DoctypeSystemIdSingleQuoted,
  AfterDoctypeSystemId,
  BogusDoctype,
  CdataSection,
  CdataSectionBracket,
  CdataSectionEnd,
};

class Tokenizer {
 public:
  // `input` is borrowed for the tokenizer's lifetime and must be newline-normalised.
  Tokenizer(std::string_view input, TokenSink& sink);

  // Tokenizes the whole input, ending with end_of_file().
  void run();
  // For the tree builder, while it handles a start tag. The states it switches
  // to are the only ones that ask for the last start tag's name, and no start
  // tag comes between, so that tag's name is kept from here.
  void set_state(TokenizerState state) {
    state_ = state;
    last_start_tag_ = tag_.name;
  }

 private:
  using St = TokenizerState;
  static constexpr int kEof = -1;

  int next() { return pos_ < size_ ? static_cast<unsigned char>(in_[pos_++]) : (++pos_, kEof); }
  void reconsume() { --pos_; }
  bool starts_with_at(std::size_t at, std::string_view s, bool ignore_case) const;

  // Character output.
  void emit_input(std::size_t begin, std::size_t end);
  void emit_text(std::string_view text);
  void emit_replacement() { emit_text(kReplacementCharacterUtf8); }
  void flush_characters();
  // Runs of plain text in the data-like states, up to a byte the state handles.
  void scan_text(const bool* stop);

  void character_reference(bool in_attribute);
  bool numeric_character_reference(std::size_t amp, bool in_attribute);
  void output_reference(std::size_t begin, std::size_t end, std::string_view decoded,
                        bool in_attribute);

  // Tags.
  void start_tag_token(bool end);
  void start_attribute();
  void finish_attribute_name();
  void append_attribute_value(std::string_view s);
  void emit_tag();
  // The raw-text and RCDATA end tag test: at `pos_` (just after "</"), letters
  // spelling the last start tag's name and then a byte that ends a tag name.
  bool appropriate_end_tag_ahead() const;

  void emit_comment();
  void emit_doctype();
  // The end of the input inside a tag drops the tag; the data state then meets
  // the end.
  void eof_in_tag() {
    state_ = St::Data;
    pos_ = size_;
  }

  // Reads one byte in the state and acts on it; for states with long runs of
  // ordinary bytes it consumes the whole run. Each family of states past the
  // text and tag name ones has its own step function, given the byte read.
  void step();
  void step_script(int c);
  void step_attribute(int c);
  void step_comment(int c);
  void step_doctype(int c);
  void step_doctype_ids(int c);
  void step_cdata(int c);

  std::string_view in_;
  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  TokenSink& sink_;
  St state_ = St::Data;
  bool done_ = false;

  // Pending character run: an input slice [pending_begin_, pending_end_) or,
  // once anything decoded joined it, pending_text_.
  std::size_t pending_begin_ = 0;
  std::size_t pending_end_ = 0;
  bool pending_owned_ = false;
  std::string pending_text_;

  TagToken tag_;
  std::string last_start_tag_;
  bool dropping_attribute_ = false;  // a repeated name: its value is read and dropped
  std::string temp_;                 // script double-escape name
  DoctypeToken doctype_;
};

}  // namespace pellomantix::html5
