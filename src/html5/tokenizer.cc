/*
 * Turns an input buffer into tags, comments, doctypes and character runs by the tokenization rules
 * of the HTML standard, and hands them to a sink in input order. run() repeats step(), which deals
 * with the text and tag name states itself and passes one byte from next() to a helper for the
 * other groups; pos_ and state_ carry the position between steps. Text is held back as a range of
 * the input, or as an owned copy once it stops being one, and is flushed before another token is
 * reported. The text states finish the run at end of input; other states hand kEof back so that a
 * text state meets it.
 */
#include "html5/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/ascii.h"
#include "html5/entities.h"

namespace pellomantix::html5 {
namespace {

// These take int rather than char so that a result of next() can be tested directly, kEof
// included. The tag open states rely on kEof not counting as a letter, since they test is_alpha()
// before the end of input.
constexpr bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_alpha(int c) { return is_upper(c) || is_lower(c); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
constexpr bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes that end a run of plain text, per family of states.
struct StopTable {
  std::array<bool, 256> stop{};
  // The cast to unsigned char matters where char is signed: a byte such as 0xC3 would otherwise
  // become a negative index. Code that looks a byte up in the table casts it the same way.
  constexpr StopTable(std::string_view bytes) {
    for (char b : bytes) stop[static_cast<unsigned char>(b)] = true;
  }
};
// The lengths are written out because the lists contain a NUL byte; a view made from the bare
// literal would stop in front of it. When bytes are added to a list, its length has to grow too.
constexpr StopTable kDataStops(std::string_view("<&\0", 3));
constexpr StopTable kRawStops(std::string_view("<\0", 2));
constexpr StopTable kNulStops(std::string_view("\0", 1));
constexpr StopTable kDoubleQuotedStops(std::string_view("\"&\0", 3));
constexpr StopTable kSingleQuotedStops(std::string_view("'&\0", 3));
// The quotes, '<', '=' and the backtick stop the run but do not end the value: step_attribute()
// appends them one at a time. In a=b=c the value is built from "b", "=" and "c".
constexpr StopTable kUnquotedStops(std::string_view("\t\n\f &>\0\"'<=`", 13));
constexpr StopTable kCommentStops(std::string_view("<-\0", 3));
// Upper-case letters are stops so that the bytes between stops can be copied in one piece.
// step_attribute() then lowers the letters singly. The tag name table works the same way, but
// lacks '=', which is an ordinary byte in a tag name.
constexpr StopTable kAttributeNameStops(std::string_view("\t\n\f />=\0ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                                         34));
constexpr StopTable kTagNameStops(std::string_view("\t\n\f />\0ABCDEFGHIJKLMNOPQRSTUVWXYZ", 33));

// Code points that a numeric reference to 0x80..0x9F stands for.
constexpr std::array<char32_t, 32> kC1Replacements = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

char32_t numeric_reference_value(char32_t code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return kReplacementCharacter;
  // For example &#147; is code 0x93, index 0x13 or 19, which gives 0x201C, a left double quotation
  // mark. Entries such as 0x81 map to themselves.
  if (code >= 0x80 && code <= 0x9F) return kC1Replacements[code - 0x80];
  return code;
}

}  // namespace

// Searches in source order and compares exactly, so attr_name has to be lower case, as the
// tokenizer stores names. A present attribute with no value gives an empty view, while nullopt
// means that the attribute is absent.
std::optional<std::string_view> TagToken::attribute(std::string_view attr_name) const {
  for (const Span& span : spans_) {
    if (name_of(span) == attr_name) return value_of(span);
  }
  return std::nullopt;
}

void TagToken::release_attributes() {
  // clear() alone would normally keep the capacity, so a buffer holding more than the limit is
  // swapped with a new empty one, which frees its memory. Smaller buffers are emptied and kept for
  // reuse by later tags.
  if (text_.size() > kKeptBytes) std::string().swap(text_);
  if (spans_.size() > kKeptBytes / sizeof(Span)) std::vector<Span>().swap(spans_);
  text_.clear();
  spans_.clear();
  name_table_.clear(kKeptBytes);
}

bool TagToken::close_name() {
  Span& span = spans_.back();
  // Names and values lie one after another in text_, and a span records offsets, which stay valid
  // when the string reallocates. If a name starts at 3 and text_ has grown to 8 bytes, name_size
  // becomes 5 and the value starts at 8.
  span.name_size = static_cast<std::uint32_t>(text_.size() - span.name_start);
  span.value_start = static_cast<std::uint32_t>(text_.size());
  if (!repeats_earlier_name()) return true;
  // Cutting text_ back to the start of the name removes the repeated name, and popping its span
  // makes the earlier attribute the last one again. The caller must then stop appending values, or
  // they would join that earlier attribute.
  text_.resize(span.name_start);
  spans_.pop_back();
  return false;
}

// Whether the last span's name is that of an earlier one; adds it to the table
// when not.
bool TagToken::repeats_earlier_name() {
  std::string_view name = name_of(spans_.back());
  const auto count = static_cast<std::uint32_t>(spans_.size() - 1);  // earlier attributes
  // With few earlier attributes a direct comparison is enough and the table stays unused. From
  // kTableFrom on, the hash table keeps a tag with very many attributes from costing a comparison
  // with each earlier name.
  if (count < kTableFrom) {
    for (std::size_t i = 0; i < count; ++i) {
      if (name_of(spans_[i]) == name) return true;
    }
    return false;
  }
  if (name_table_.empty()) index_names();
  // The result is the index of an equal earlier name, or count when the name was new and has been
  // added under that index. A repeated name adds nothing, so after close_name() has dropped its
  // span the next attribute can take the same index.
  return name_table_.find_or_add(sip_hash(name, key_), count, [&](std::uint32_t i) {
    return name_of(spans_[i]) == name;
  }) != count;
}

// Builds the table for all but the last span, with room for as many again.
void TagToken::index_names() {
  name_table_.reserve(2 * spans_.size());
  // The last span is left out because the caller looks it up right afterwards; if it were already
  // in the table it would be found as a repeat of itself.
  for (std::uint32_t s = 0; s + 1 < spans_.size(); ++s) {
    // The earlier names are distinct.
    name_table_.find_or_add(sip_hash(name_of(spans_[s]), key_), s,
                            [](std::uint32_t) { return false; });
  }
}

Tokenizer::Tokenizer(std::string_view input, TokenSink& sink)
    : in_(input), data_(input.data()), size_(input.size()), sink_(sink) {}

bool Tokenizer::starts_with_at(std::size_t at, std::string_view s, bool ignore_case) const {
  // Testing at > size_ first keeps the unsigned subtraction from wrapping. When ignore_case is set
  // the input byte alone is lowered, so s must already be lower case.
  if (at > size_ || size_ - at < s.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = data_[at + i];
    if (ignore_case ? ascii_lower(c) != s[i] : c != s[i]) return false;
  }
  return true;
}

// ---- character output ------------------------------------------------------

void Tokenizer::emit_input(std::size_t begin, std::size_t end) {
  if (begin == end) return;
  // The cheap path keeps a pair of offsets and copies nothing. Adjacent pieces extend the range:
  // "a" at [0,1) followed by "<" at [1,2) becomes [0,2). A gap, or text that is already owned,
  // leads to copying into pending_text_.
  if (pending_owned_) {
    pending_text_.append(data_ + begin, end - begin);
  } else if (pending_begin_ == pending_end_) {
    pending_begin_ = begin;
    pending_end_ = end;
  } else if (pending_end_ == begin) {
    pending_end_ = end;
  } else {
    emit_text(std::string_view(data_ + begin, end - begin));
  }
}

void Tokenizer::emit_text(std::string_view text) {
  // Decoded text is not a slice of the input, so the pending range is first copied and the new
  // text follows it. For "a&amp;b" the range "a" becomes the owned string "a&", to which
  // emit_input() later appends "b".
  if (!pending_owned_) {
    pending_text_.assign(data_ + pending_begin_, pending_end_ - pending_begin_);
    pending_owned_ = true;
  }
  pending_text_.append(text);
}

// The second argument to the sink is true when the view points into the input, and false when it
// points into pending_text_, which is cleared as soon as the call returns. With nothing pending
// the sink is not called.
void Tokenizer::flush_characters() {
  if (pending_owned_) {
    if (!pending_text_.empty()) sink_.characters(pending_text_, false);
    pending_text_.clear();
    pending_owned_ = false;
  } else if (pending_begin_ != pending_end_) {
    sink_.characters(std::string_view(data_ + pending_begin_, pending_end_ - pending_begin_), true);
  }
  pending_begin_ = pending_end_ = 0;
}

void Tokenizer::scan_text(const bool* stop) {
  std::size_t begin = pos_;
  std::size_t p = pos_;
  while (p < size_ && !stop[static_cast<unsigned char>(data_[p])]) ++p;
  // The run goes out without its stop byte, and pos_ is left on that byte. The next() that follows
  // therefore returns a stop byte or kEof, which is why the text states have no branch for
  // ordinary characters.
  emit_input(begin, p);
  pos_ = p;
}

// ---- character references -------------------------------------------------

void Tokenizer::output_reference(std::size_t begin, std::size_t end, std::string_view decoded,
                                 bool in_attribute) {
  // A null data() pointer in decoded, as in a default-made view, means that the reference was not
  // decoded and its source bytes are to be used as they are. Testing for an empty view would not
  // express the same thing.
  std::string_view raw(data_ + begin, end - begin);
  if (in_attribute) {
    append_attribute_value(decoded.data() ? decoded : raw);
  } else if (decoded.data()) {
    emit_text(decoded);
  } else {
    emit_input(begin, end);
  }
}

// 13.2.5.72 Character reference state, with 13.2.5.73 Named character reference
// state and 13.2.5.74 Ambiguous ampersand state. Called with pos_ just after
// the '&'; leaves pos_ after what the reference consumed, and characters it
// did not consume are read again by the return state.
void Tokenizer::character_reference(bool in_attribute) {
  // The '&' has been read already and lies one byte back. It is needed because a reference that is
  // not decoded is written out again from there.
  std::size_t amp = pos_ - 1;
  if (pos_ < size_ && data_[pos_] == '#') {
    if (numeric_character_reference(amp, in_attribute)) return;
    output_reference(amp, pos_, {}, in_attribute);
    return;
  }
  if (pos_ >= size_ || !is_alnum(static_cast<unsigned char>(data_[pos_]))) {
    output_reference(amp, pos_, {}, in_attribute);
    return;
  }
  // The match is the longest known name at this point, not the whole word. In text, "&notit;"
  // matches "not", so the output is the not sign followed by "it;", which is read again as plain
  // text.
  EntityMatch m = longest_entity_prefix(in_.substr(pos_));
  if (m.length == 0) {
    // No name matches: the '&' stays text, and the ambiguous-ampersand rules
    // leave the alphanumerics that follow as text too.
    output_reference(amp, pos_, {}, in_attribute);
    return;
  }
  std::size_t end = pos_ + m.length;
  bool has_semicolon = data_[end - 1] == ';';
  // This keeps query strings in attribute values intact: in href="?a=1&copy=2" the name "copy" has
  // no ';' and is followed by '=', so "&copy" is kept as written. With "&copy;", or in ordinary
  // text, it is decoded.
  if (in_attribute && !has_semicolon && end < size_ &&
      (data_[end] == '=' || is_alnum(static_cast<unsigned char>(data_[end])))) {
    // Legacy names without ';' inside attribute values stay literal.
    output_reference(amp, end, {}, in_attribute);
  } else {
    output_reference(amp, end, m.value, in_attribute);
  }
  pos_ = end;
}

// 13.2.5.75 to 13.2.5.80, the numeric character reference states. pos_ is at
// the '#'. Returns false (consuming only "&#" or "&#x") when no digit follows.
bool Tokenizer::numeric_character_reference(std::size_t amp, bool in_attribute) {
  ++pos_;
  bool hex = pos_ < size_ && (data_[pos_] == 'x' || data_[pos_] == 'X');
  if (hex) ++pos_;
  auto digit_at = [&](std::size_t p) {
    int c = static_cast<unsigned char>(data_[p]);
    return hex ? is_hex(c) : is_digit(c);
  };
  if (pos_ >= size_ || !digit_at(pos_)) return false;
  char32_t code = 0;
  while (pos_ < size_ && digit_at(pos_)) {
    int c = static_cast<unsigned char>(data_[pos_++]);
    int v = is_digit(c) ? c - '0' : ascii_lower(c) - 'a' + 10;
    // The value sticks at 0x110000, one past the last code point, so a long row of digits cannot
    // wrap round to a valid character. Even the hex step 0x110000 * 16 + 15 fits in 32 bits.
    // numeric_reference_value() then gives the replacement character.
    code = std::min<char32_t>(code * (hex ? 16 : 10) + static_cast<char32_t>(v), 0x110000);
  }
  // The ';' is optional: "&#65" and "&#65;" both give "A", and in the second case the semicolon is
  // consumed as well.
  if (pos_ < size_ && data_[pos_] == ';') ++pos_;
  char buf[4];
  std::size_t n = encode_utf8(numeric_reference_value(code), buf);
  // The decoded view points at the local buf, so its bytes have to be copied before this function
  // returns; emit_text() does so by appending them to pending_text_.
  output_reference(amp, pos_, std::string_view(buf, n), in_attribute);
  return true;
}

// ---- tags --------------------------------------------------------------------

void Tokenizer::start_tag_token(bool end) {
  // One tag_ object serves for successive tags, so everything left from the previous tag has to be
  // reset here. A dropping flag left set would discard the values of the first attribute.
  tag_.end = end;
  tag_.self_closing = false;
  tag_.name.clear();
  tag_.clear_attributes();
  dropping_attribute_ = false;
}

void Tokenizer::start_attribute() {
  // The value of the attribute before this one is closed here, since no earlier state marks its
  // end. If that attribute was dropped, the last span belongs to an older attribute whose value
  // was closed when the dropped one began, so it is left alone.
  if (!dropping_attribute_ && tag_.attribute_count() != 0) tag_.close_value();
  tag_.begin_attribute();
  dropping_attribute_ = false;
}

// A repeated attribute name keeps the first attribute; the later one is dropped.
void Tokenizer::finish_attribute_name() { dropping_attribute_ = !tag_.close_name(); }

void Tokenizer::append_attribute_value(std::string_view s) {
  // The value of a dropped attribute is still scanned, so that quotes and '>' keep their meaning,
  // but its bytes go nowhere.
  if (!dropping_attribute_) tag_.append_to_value(s);
}

void Tokenizer::emit_tag() {
  // The flush comes first so that the sink gets the text before the tag that follows it. state_ is
  // set before the sink is called, so a state chosen during that call is not overwritten
  // afterwards. emit_comment() and emit_doctype() keep the same order.
  flush_characters();
  if (!dropping_attribute_ && tag_.attribute_count() != 0) tag_.close_value();
  tag_.tag = tag_from_name(tag_.name);
  state_ = St::Data;
  sink_.tag(tag_);
}

bool Tokenizer::appropriate_end_tag_ahead() const {
  std::size_t n = last_start_tag_.size();
  // An empty name would match at every position, hence the test of n. With "title" as the last
  // start tag, "</TITLE>" matches, while "</titles>" fails on the byte after the name. A name that
  // runs up to the end of input fails too and stays text.
  if (n == 0 || !starts_with_at(pos_, last_start_tag_, true)) return false;
  if (pos_ + n >= size_) return false;
  int c = static_cast<unsigned char>(data_[pos_ + n]);
  return is_ascii_whitespace(c) || c == '/' || c == '>';
}

void Tokenizer::emit_comment() {
  flush_characters();
  state_ = St::Data;
  sink_.comment();
}

void Tokenizer::emit_doctype() {
  flush_characters();
  state_ = St::Data;
  sink_.doctype(doctype_);
}

// ---- the state machine --------------------------------------------------------

void Tokenizer::run() {
  while (!done_) step();
}

// Every state is named here, without a default, so that a state nobody routes
// draws a -Wswitch warning.
void Tokenizer::step() {
  // One call handles one state and may consume a single byte or a whole run. Branches that look at
  // a byte without using it call reconsume(), so that the next state reads it again.
  switch (state_) {
    // 13.2.5.1 Data state
    case St::Data: {
      scan_text(kDataStops.stop.data());
      int c = next();
      if (c == '&') {
        character_reference(false);
      } else if (c == '<') {
        state_ = St::TagOpen;
      } else if (c == 0) {
        // NUL bytes are not replaced here. A run of them goes to the sink as a call of its own,
        // apart from the text around it: "a", two NULs and "b" make three calls.
        flush_characters();
        std::size_t begin = pos_ - 1;
        while (pos_ < size_ && data_[pos_] == 0) ++pos_;
        sink_.characters(std::string_view(data_ + begin, pos_ - begin), true);
      } else {
        flush_characters();
        sink_.end_of_file();
        done_ = true;
      }
      return;
    }
    // 13.2.5.2 RCDATA state
    case St::Rcdata:
    // 13.2.5.3 RAWTEXT state
    case St::Rawtext:
    // 13.2.5.4 Script data state
    case St::ScriptData:
    // 13.2.5.5 PLAINTEXT state
    case St::Plaintext: {
      bool rcdata = state_ == St::Rcdata;
      // The stop table decides which branches below can be reached: '&' stops just RCDATA, so
      // references stay undecoded in the other three states, and PLAINTEXT stops at NUL alone, so
      // a '<' there is ordinary text.
      scan_text(rcdata                    ? kDataStops.stop.data()
                : state_ == St::Plaintext ? kNulStops.stop.data()
                                          : kRawStops.stop.data());
      int c = next();
      if (c == '&') {
        character_reference(false);
      } else if (c == '<') {
        state_ = rcdata                  ? St::RcdataLessThan
                 : state_ == St::Rawtext ? St::RawtextLessThan
                                         : St::ScriptDataLessThan;
      } else if (c == 0) {
        emit_replacement();
      } else {
        flush_characters();
        sink_.end_of_file();
        done_ = true;
      }
      return;
    }
    // 13.2.5.6 Tag open state
    case St::TagOpen: {
      int c = next();
      if (c == '!') {
        state_ = St::MarkupDeclarationOpen;
      } else if (c == '/') {
        state_ = St::EndTagOpen;
      } else if (is_alpha(c)) {
        start_tag_token(false);
        reconsume();
        state_ = St::TagName;
      } else if (c == '?') {
        reconsume();
        state_ = St::BogusComment;
      } else {
        // The '<' was held back until the byte after it was known. In "a < b" that byte is the
        // space, so '<' at pos_ - 2 is output as text and the space is read again. The offsets
        // also hold at end of input, where next() moves pos_ one past the end.
        emit_input(pos_ - 2, pos_ - 1);
        reconsume();
        state_ = St::Data;
      }
      return;
    }
    // 13.2.5.7 End tag open state
    case St::EndTagOpen: {
      int c = next();
      if (is_alpha(c)) {
        start_tag_token(true);
        reconsume();
        state_ = St::TagName;
      } else if (c == '>') {
        // "</>" yields no token and no text.
        state_ = St::Data;
      } else if (c == kEof) {
        // Input that ends straight after "</" keeps both characters as text; they lie at pos_ - 3
        // and pos_ - 2, since reading kEof has moved pos_ as well.
        emit_input(pos_ - 3, pos_ - 1);
        reconsume();
        state_ = St::Data;
      } else {
        reconsume();
        state_ = St::BogusComment;
      }
      return;
    }
    // 13.2.5.8 Tag name state
    case St::TagName: {
      std::size_t begin = pos_;
      std::size_t p = pos_;
      while (p < size_ && !kTagNameStops.stop[static_cast<unsigned char>(data_[p])]) ++p;
      // The run up to the next stop is appended in one piece and the stop byte is handled below.
      // An upper-case letter or a NUL adds to the name and leaves state_ unchanged, so the next
      // step continues the same name.
      tag_.name.append(data_ + begin, p - begin);
      pos_ = p;
      int c = next();
      if (is_ascii_whitespace(c)) {
        state_ = St::BeforeAttributeName;
      } else if (c == '/') {
        state_ = St::SelfClosingStartTag;
      } else if (c == '>') {
        emit_tag();
      } else if (is_upper(c)) {
        tag_.name += ascii_lower(c);
      } else if (c == 0) {
        tag_.name.append(kReplacementCharacterUtf8);
      } else {
        eof_in_tag();
      }
      return;
    }
    // 13.2.5.9 RCDATA less-than sign state, with 13.2.5.10 looking ahead
    case St::RcdataLessThan:
    // 13.2.5.12 RAWTEXT less-than sign state, with 13.2.5.13 looking ahead
    case St::RawtextLessThan: {
      St text_state = state_ == St::RcdataLessThan ? St::Rcdata : St::Rawtext;
      if (pos_ < size_ && data_[pos_] == '/') {
        ++pos_;
        // The check does not move pos_, so when it fails just "</" is output and the letters
        // behind it are read again as text. Inside a title element, "</b>" therefore stays text.
        if (appropriate_end_tag_ahead()) {
          state_ = St::EndTagNameLookahead;
          return;
        }
        emit_input(pos_ - 2, pos_);
      } else {
        emit_input(pos_ - 1, pos_);
      }
      state_ = text_state;
      return;
    }
    // 13.2.5.11, .14, .17, .25: the end tag name states, the name seen to match
    case St::EndTagNameLookahead: {
      // The letters ahead spell the last start tag's name: read them as an end
      // tag name and go on as the tag name state would at the byte after them.
      start_tag_token(true);
      for (std::size_t i = 0; i < last_start_tag_.size(); ++i)
        tag_.name += ascii_lower(data_[pos_ + i]);
      pos_ += last_start_tag_.size();
      // appropriate_end_tag_ahead() has already established that this byte exists and is
      // whitespace, '/' or '>'. The last branch below therefore stands for '>' and needs no test
      // for the end of input.
      int c = next();
      if (is_ascii_whitespace(c))
        state_ = St::BeforeAttributeName;
      else if (c == '/')
        state_ = St::SelfClosingStartTag;
      else
        emit_tag();
      return;
    }
    // 13.2.5.15 to 13.2.5.31: the script data states after the first
    case St::ScriptDataLessThan:
    case St::ScriptDataEndTagOpen:
    case St::ScriptDataEscapeStart:
    case St::ScriptDataEscapeStartDash:
    case St::ScriptDataEscaped:
    case St::ScriptDataEscapedDash:
    case St::ScriptDataEscapedDashDash:
    case St::ScriptDataEscapedLessThan:
    case St::ScriptDataEscapedEndTagOpen:
    case St::ScriptDataDoubleEscapeStart:
    case St::ScriptDataDoubleEscaped:
    case St::ScriptDataDoubleEscapedDash:
    case St::ScriptDataDoubleEscapedDashDash:
    case St::ScriptDataDoubleEscapedLessThan:
    case St::ScriptDataDoubleEscapeEnd:
      step_script(next());
      return;
    // 13.2.5.32 to 13.2.5.40: the attribute states and the self-closing start tag state
    case St::BeforeAttributeName:
    case St::AttributeName:
    case St::AfterAttributeName:
    case St::BeforeAttributeValue:
    case St::AttributeValueDoubleQuoted:
    case St::AttributeValueSingleQuoted:
    case St::AttributeValueUnquoted:
    case St::AfterAttributeValueQuoted:
    case St::SelfClosingStartTag:
      step_attribute(next());
      return;
    // 13.2.5.41 to 13.2.5.52: the bogus comment, markup declaration and comment states
    case St::BogusComment:
    case St::MarkupDeclarationOpen:
    case St::CommentStart:
    case St::CommentStartDash:
    case St::Comment:
    case St::CommentLessThan:
    case St::CommentLessThanBang:
    case St::CommentLessThanBangDash:
    case St::CommentLessThanBangDashDash:
    case St::CommentEndDash:
    case St::CommentEnd:
    case St::CommentEndBang:
      step_comment(next());
      return;
    // 13.2.5.53 to 13.2.5.68: the DOCTYPE states
    case St::Doctype:
    case St::BeforeDoctypeName:
    case St::DoctypeName:
    case St::AfterDoctypeName:
    case St::AfterDoctypePublicKeyword:
    case St::BeforeDoctypePublicId:
    case St::DoctypePublicIdDoubleQuoted:
    case St::DoctypePublicIdSingleQuoted:
    case St::AfterDoctypePublicId:
    case St::BetweenDoctypePublicAndSystemIds:
    case St::AfterDoctypeSystemKeyword:
    case St::BeforeDoctypeSystemId:
    case St::DoctypeSystemIdDoubleQuoted:
    case St::DoctypeSystemIdSingleQuoted:
    case St::AfterDoctypeSystemId:
    case St::BogusDoctype:
      step_doctype(next());
      return;
    // 13.2.5.69 to 13.2.5.71: the CDATA section states
    case St::CdataSection:
    case St::CdataSectionBracket:
    case St::CdataSectionEnd:
      step_cdata(next());
      return;
  }
}

void Tokenizer::step_script(int c) {
  // Bytes seen here are script text unless they end up in an end tag; the
  // position before `c` is where such text starts.
  std::size_t at = pos_ - 1;
  auto emit_c = [&] {
    if (c == 0)
      emit_replacement();
    else if (c != kEof)
      emit_input(at, at + 1);
  };
  auto eof = [&] {
    reconsume();
    state_ = St::ScriptData;  // whose end-of-file rule emits the end
  };
  switch (state_) {
    // 13.2.5.15 Script data less-than sign state
    case St::ScriptDataLessThan:
      if (c == '/') {
        state_ = St::ScriptDataEndTagOpen;
      } else if (c == '!') {
        // The '<' was consumed by the state before this one and not yet output, so it goes out
        // here together with the '!'. In the branch below it goes out alone and the current byte
        // is read again.
        emit_input(at - 1, at + 1);
        state_ = St::ScriptDataEscapeStart;
      } else {
        emit_input(at - 1, at);
        reconsume();
        state_ = St::ScriptData;
      }
      return;
    // 13.2.5.16 Script data end tag open state
    case St::ScriptDataEndTagOpen:
    // 13.2.5.24 Script data escaped end tag open state
    case St::ScriptDataEscapedEndTagOpen: {
      // Both states do the same work and differ in where they return to when this is not the
      // matching end tag. Then "</", the two bytes before at, becomes script text and the byte at
      // at is read again.
      St text_state = state_ == St::ScriptDataEndTagOpen ? St::ScriptData : St::ScriptDataEscaped;
      reconsume();
      if (appropriate_end_tag_ahead()) {
        state_ = St::EndTagNameLookahead;
      } else {
        emit_input(at - 2, at);
        state_ = text_state;
      }
      return;
    }
    // 13.2.5.18 Script data escape start state
    case St::ScriptDataEscapeStart:
    // 13.2.5.19 Script data escape start dash state
    case St::ScriptDataEscapeStartDash:
      if (c == '-') {
        emit_c();
        // The second dash leads straight to the dash-dash state, so the dashes of the opening
        // "<!--" also count towards a closing "-->". As a result "<!-->" opens the escape and
        // closes it again at once.
        state_ = state_ == St::ScriptDataEscapeStart ? St::ScriptDataEscapeStartDash
                                                     : St::ScriptDataEscapedDashDash;
      } else {
        reconsume();
        state_ = St::ScriptData;
      }
      return;
    // 13.2.5.20 Script data escaped state
    case St::ScriptDataEscaped:
    // 13.2.5.21 Script data escaped dash state
    case St::ScriptDataEscapedDash:
    // 13.2.5.22 Script data escaped dash dash state
    case St::ScriptDataEscapedDashDash:
      if (c == '-') {
        emit_c();
        state_ = state_ == St::ScriptDataEscaped ? St::ScriptDataEscapedDash
                                                 : St::ScriptDataEscapedDashDash;
      } else if (c == '<') {
        // The '<' is not output yet, because it may belong to an end tag that closes the script.
        // The double escaped states below output theirs at once, as an end tag is not recognised
        // there.
        state_ = St::ScriptDataEscapedLessThan;
      } else if (c == '>' && state_ == St::ScriptDataEscapedDashDash) {
        emit_c();
        state_ = St::ScriptData;
      } else if (c == kEof) {
        eof();
      } else {
        emit_c();
        state_ = St::ScriptDataEscaped;
      }
      return;
    // 13.2.5.23 Script data escaped less-than sign state
    case St::ScriptDataEscapedLessThan:
      if (c == '/') {
        state_ = St::ScriptDataEscapedEndTagOpen;
      } else if (is_alpha(c)) {
        // temp_ gathers the letters after the '<' to find out whether they spell "script". It must
        // start empty, and the current letter is handed back so that the next state adds it.
        temp_.clear();
        emit_input(at - 1, at);
        reconsume();
        state_ = St::ScriptDataDoubleEscapeStart;
      } else {
        emit_input(at - 1, at);
        reconsume();
        state_ = St::ScriptDataEscaped;
      }
      return;
    // 13.2.5.26 Script data double escape start state
    case St::ScriptDataDoubleEscapeStart:
    // 13.2.5.31 Script data double escape end state
    case St::ScriptDataDoubleEscapeEnd: {
      bool start = state_ == St::ScriptDataDoubleEscapeStart;
      if (is_ascii_whitespace(c) || c == '/' || c == '>') {
        bool script = temp_ == "script";
        // The comparison covers four cases. At a start, "<script>" enters the double escaped state
        // and "<b>" stays escaped. At an end, "</script>" goes back to escaped and "</b>" stays
        // double escaped. The bytes are output as script text in each case.
        state_ = start == script ? St::ScriptDataDoubleEscaped : St::ScriptDataEscaped;
        emit_c();
      } else if (is_alpha(c)) {
        temp_ += ascii_lower(c);
        emit_c();
      } else {
        reconsume();
        state_ = start ? St::ScriptDataEscaped : St::ScriptDataDoubleEscaped;
      }
      return;
    }
    // 13.2.5.27 Script data double escaped state
    case St::ScriptDataDoubleEscaped:
    // 13.2.5.28 Script data double escaped dash state
    case St::ScriptDataDoubleEscapedDash:
    // 13.2.5.29 Script data double escaped dash dash state
    case St::ScriptDataDoubleEscapedDashDash:
      if (c == '-') {
        emit_c();
        state_ = state_ == St::ScriptDataDoubleEscaped ? St::ScriptDataDoubleEscapedDash
                                                       : St::ScriptDataDoubleEscapedDashDash;
      } else if (c == '<') {
        emit_c();
        state_ = St::ScriptDataDoubleEscapedLessThan;
      } else if (c == '>' && state_ == St::ScriptDataDoubleEscapedDashDash) {
        emit_c();
        state_ = St::ScriptData;
      } else if (c == kEof) {
        eof();
      } else {
        emit_c();
        state_ = St::ScriptDataDoubleEscaped;
      }
      return;
    // 13.2.5.30 Script data double escaped less-than sign state
    case St::ScriptDataDoubleEscapedLessThan:
      if (c == '/') {
        // This "/" may begin "</script", so the gathering of letters starts afresh; the '<' has
        // already been output.
        temp_.clear();
        emit_c();
        state_ = St::ScriptDataDoubleEscapeEnd;
      } else {
        reconsume();
        state_ = St::ScriptDataDoubleEscaped;
      }
      return;
    // step() sends no state here that lacks a case above. Because of this default the compiler
    // does not report a missing one, so a new script state needs a case here as well as in step();
    // otherwise its bytes would be read and dropped. The other helpers share this rule.
    default:
      return;
  }
}

void Tokenizer::step_attribute(int c) {
  switch (state_) {
    // 13.2.5.32 Before attribute name state
    case St::BeforeAttributeName:
      if (is_ascii_whitespace(c)) return;
      if (c == '/' || c == '>' || c == kEof) {
        reconsume();
        state_ = St::AfterAttributeName;
      } else {
        // A leading '=' is taken as the first byte of the name, since the name state would treat
        // it as the end of an empty name. So "<a =b>" has an attribute named "=b".
        start_attribute();
        if (c == '=')
          tag_.append_to_name('=');
        else
          reconsume();
        state_ = St::AttributeName;
      }
      return;
    // 13.2.5.33 Attribute name state
    case St::AttributeName:
      if (is_ascii_whitespace(c) || c == '/' || c == '>' || c == kEof) {
        // The name is closed before the state changes, so that a repeat is known before value
        // bytes arrive. The terminating byte is handed back for the next state to act on, except
        // for '=', which is used up here.
        finish_attribute_name();
        reconsume();
        state_ = St::AfterAttributeName;
      } else if (c == '=') {
        finish_attribute_name();
        state_ = St::BeforeAttributeValue;
      } else if (c == 0) {
        tag_.append_to_name(kReplacementCharacterUtf8);
      } else if (is_upper(c)) {
        tag_.append_to_name(ascii_lower(c));
      } else {
        std::size_t begin = pos_ - 1;
        while (pos_ < size_ && !kAttributeNameStops.stop[static_cast<unsigned char>(data_[pos_])])
          ++pos_;
        tag_.append_to_name(std::string_view(data_ + begin, pos_ - begin));
      }
      return;
    // 13.2.5.34 After attribute name state
    case St::AfterAttributeName:
      if (is_ascii_whitespace(c)) return;
      if (c == '/') {
        state_ = St::SelfClosingStartTag;
      } else if (c == '=') {
        // This allows whitespace before the equals sign: in "a = b" the name was closed at the
        // space, but its attribute is still the current one and receives the value "b".
        state_ = St::BeforeAttributeValue;
      } else if (c == '>') {
        emit_tag();
      } else if (c == kEof) {
        eof_in_tag();
      } else {
        start_attribute();
        reconsume();
        state_ = St::AttributeName;
      }
      return;
    // 13.2.5.35 Before attribute value state
    case St::BeforeAttributeValue:
      if (is_ascii_whitespace(c)) return;
      if (c == '"') {
        state_ = St::AttributeValueDoubleQuoted;
      } else if (c == '\'') {
        state_ = St::AttributeValueSingleQuoted;
      } else if (c == '>') {
        // "<a href=>" ends the tag with href present and its value empty.
        emit_tag();
      } else {
        reconsume();
        state_ = St::AttributeValueUnquoted;
      }
      return;
    // 13.2.5.36 Attribute value (double-quoted) state
    case St::AttributeValueDoubleQuoted:
    // 13.2.5.37 Attribute value (single-quoted) state
    case St::AttributeValueSingleQuoted:
    // 13.2.5.38 Attribute value (unquoted) state
    case St::AttributeValueUnquoted: {
      const bool* stop = state_ == St::AttributeValueDoubleQuoted   ? kDoubleQuotedStops.stop.data()
                         : state_ == St::AttributeValueSingleQuoted ? kSingleQuotedStops.stop.data()
                                                                    : kUnquotedStops.stop.data();
      // kEof has to be ruled out before c is used as an index. The run starts at pos_ - 1, because
      // c itself is its first byte.
      if (c != kEof && !stop[c]) {
        std::size_t begin = pos_ - 1;
        while (pos_ < size_ && !stop[static_cast<unsigned char>(data_[pos_])]) ++pos_;
        append_attribute_value(std::string_view(data_ + begin, pos_ - begin));
        return;
      }
      bool unquoted = state_ == St::AttributeValueUnquoted;
      if (c == '&') {
        // The reference is resolved in place and state_ stays as it is, so the value goes on in
        // the same quoting mode after it.
        character_reference(true);
      } else if (c == 0) {
        append_attribute_value(kReplacementCharacterUtf8);
      } else if (c == kEof) {
        eof_in_tag();
      } else if (!unquoted) {
        state_ = St::AfterAttributeValueQuoted;
      } else if (is_ascii_whitespace(c)) {
        state_ = St::BeforeAttributeName;
      } else if (c == '>') {
        emit_tag();
      } else {
        // What is left here is an unquoted value with a quote, '<', '=' or backtick in it, which
        // is kept as an ordinary byte.
        append_attribute_value(std::string_view(data_ + pos_ - 1, 1));
      }
      return;
    }
    // 13.2.5.39 After attribute value (quoted) state
    case St::AfterAttributeValueQuoted:
      if (is_ascii_whitespace(c)) {
        state_ = St::BeforeAttributeName;
      } else if (c == '/') {
        state_ = St::SelfClosingStartTag;
      } else if (c == '>') {
        emit_tag();
      } else if (c == kEof) {
        eof_in_tag();
      } else {
        // No whitespace is needed after a closing quote: in a="1"b="2" the 'b' is read again and
        // begins the next attribute.
        reconsume();
        state_ = St::BeforeAttributeName;
      }
      return;
    // 13.2.5.40 Self-closing start tag state
    case St::SelfClosingStartTag:
      if (c == '>') {
        tag_.self_closing = true;
        emit_tag();
      } else if (c == kEof) {
        eof_in_tag();
      } else {
        // A '/' that is not followed by '>' is ignored, so "<br / id=x>" still gets its id and is
        // not marked self-closing.
        reconsume();
        state_ = St::BeforeAttributeName;
      }
      return;
    default:
      return;
  }
}

// Comment data is not kept: the tree holds comment nodes without content.
void Tokenizer::step_comment(int c) {
  auto eof = [&] {
    // emit_comment() sets the state back to Data, and the end of input is then handed back so that
    // the data state reports it. An unfinished comment thus still yields a comment token before
    // the end.
    emit_comment();
    reconsume();
  };
  switch (state_) {
    // 13.2.5.41 Bogus comment state
    case St::BogusComment:
      if (c == '>') {
        emit_comment();
      } else if (c == kEof) {
        eof();
      } else {
        // Jumps straight to the next '>' and leaves pos_ on it, or at the end of the input when
        // there is none. The following step then emits the comment through one of the branches
        // above.
        const void* gt = std::memchr(data_ + pos_, '>', size_ - pos_);
        pos_ = gt ? static_cast<std::size_t>(static_cast<const char*>(gt) - data_) : size_;
      }
      return;
    // 13.2.5.42 Markup declaration open state
    case St::MarkupDeclarationOpen:
      // The byte is handed back so that the three keywords can be compared from just after "<!".
      // "doctype" matches in either case, while "[CDATA[" has to be in upper case.
      reconsume();
      if (starts_with_at(pos_, "--", false)) {
        pos_ += 2;
        state_ = St::CommentStart;
      } else if (starts_with_at(pos_, "doctype", true)) {
        pos_ += 7;
        state_ = St::Doctype;
      } else if (starts_with_at(pos_, "[CDATA[", false)) {
        pos_ += 7;
        // Tree construction must have seen the characters before this point:
        // they can change the adjusted current node (reconstructing formatting
        // elements, for one).
        flush_characters();
        state_ = sink_.in_foreign_content() ? St::CdataSection : St::BogusComment;
      } else {
        state_ = St::BogusComment;
      }
      return;
    // 13.2.5.43 Comment start state
    case St::CommentStart:
      // A comment may close right after it opens: "<!-->" is complete here, and "<!--->" in the
      // next state. The end of input goes through the last branch and is handled in the comment
      // state.
      if (c == '-')
        state_ = St::CommentStartDash;
      else if (c == '>')
        emit_comment();
      else {
        reconsume();
        state_ = St::Comment;
      }
      return;
    // 13.2.5.44 Comment start dash state
    case St::CommentStartDash:
      if (c == '-')
        state_ = St::CommentEnd;
      else if (c == '>')
        emit_comment();
      else if (c == kEof)
        eof();
      else {
        reconsume();
        state_ = St::Comment;
      }
      return;
    // 13.2.5.45 Comment state
    case St::Comment:
      if (c == '<') {
        state_ = St::CommentLessThan;
      } else if (c == '-') {
        state_ = St::CommentEndDash;
      } else if (c == kEof) {
        eof();
      } else {
        while (pos_ < size_ && !kCommentStops.stop[static_cast<unsigned char>(data_[pos_])]) ++pos_;
      }
      return;
    // 13.2.5.46 Comment less-than sign state
    case St::CommentLessThan:
      if (c == '!')
        state_ = St::CommentLessThanBang;
      else if (c != '<') {
        reconsume();
        state_ = St::Comment;
      }
      return;
    // 13.2.5.47 Comment less-than sign bang state
    case St::CommentLessThanBang:
      reconsume();
      // reconsume() gives the byte back and ++pos_ takes it again if it is a dash, so a different
      // byte is left for the state chosen here. The next case follows the same pattern.
      state_ = c == '-' ? (++pos_, St::CommentLessThanBangDash) : St::Comment;
      return;
    // 13.2.5.48 Comment less-than sign bang dash state
    case St::CommentLessThanBangDash:
      reconsume();
      state_ = c == '-' ? (++pos_, St::CommentLessThanBangDashDash) : St::CommentEndDash;
      return;
    // 13.2.5.49 Comment less-than sign bang dash dash state
    case St::CommentLessThanBangDashDash:
      // The two dashes after "<!" also count as the start of an ending. In "<!-- <!-->" the final
      // '>' is read by the comment end state and closes the comment.
      reconsume();
      state_ = St::CommentEnd;
      return;
    // 13.2.5.50 Comment end dash state
    case St::CommentEndDash:
      if (c == '-')
        state_ = St::CommentEnd;
      else if (c == kEof)
        eof();
      else {
        reconsume();
        state_ = St::Comment;
      }
      return;
    // 13.2.5.51 Comment end state
    case St::CommentEnd:
      // Extra dashes leave the state unchanged, so "--->" closes a comment just as "-->" does.
      // Other text after the two dashes sends the byte back to the comment state.
      if (c == '>')
        emit_comment();
      else if (c == '!')
        state_ = St::CommentEndBang;
      else if (c == '-')
        return;
      else if (c == kEof)
        eof();
      else {
        reconsume();
        state_ = St::Comment;
      }
      return;
    // 13.2.5.52 Comment end bang state
    case St::CommentEndBang:
      // After "--!" a dash counts as the first of a new pair, so "--!-->" closes the comment, as
      // does "--!>".
      if (c == '-')
        state_ = St::CommentEndDash;
      else if (c == '>')
        emit_comment();
      else if (c == kEof)
        eof();
      else {
        reconsume();
        state_ = St::Comment;
      }
      return;
    default:
      return;
  }
}

void Tokenizer::step_doctype(int c) {
  // The order matters: the flag must be set before emit_doctype() passes the token on, and
  // reconsume() then leaves the end of input for the data state.
  auto eof_quirks = [&] {
    doctype_.force_quirks = true;
    emit_doctype();
    reconsume();
  };
  auto bogus = [&](bool quirks) {
    if (quirks) doctype_.force_quirks = true;
    reconsume();
    state_ = St::BogusDoctype;
  };
  switch (state_) {
    // 13.2.5.53 DOCTYPE state
    case St::Doctype:
      // A new token clears the name, identifiers and flags left by an earlier doctype. Whitespace
      // after the keyword is not required: in "<!DOCTYPEhtml>" the 'h' is handed back and starts
      // the name.
      doctype_ = DoctypeToken{};
      if (c == kEof) return eof_quirks();
      if (!is_ascii_whitespace(c)) reconsume();
      state_ = St::BeforeDoctypeName;
      return;
    // 13.2.5.54 Before DOCTYPE name state
    case St::BeforeDoctypeName:
      if (is_ascii_whitespace(c)) return;
      if (c == '>') {
        doctype_.force_quirks = true;
        emit_doctype();
      } else if (c == kEof) {
        eof_quirks();
      } else {
        doctype_.name_missing = false;
        reconsume();
        state_ = St::DoctypeName;
      }
      return;
    // 13.2.5.55 DOCTYPE name state
    case St::DoctypeName:
      if (is_ascii_whitespace(c))
        state_ = St::AfterDoctypeName;
      else if (c == '>')
        emit_doctype();
      else if (c == 0)
        doctype_.name.append(kReplacementCharacterUtf8);
      else if (c == kEof)
        eof_quirks();
      else
        doctype_.name += ascii_lower(c);
      return;
    // 13.2.5.56 After DOCTYPE name state
    case St::AfterDoctypeName:
      if (is_ascii_whitespace(c)) return;
      if (c == '>') return emit_doctype();
      if (c == kEof) return eof_quirks();
      reconsume();
      if (starts_with_at(pos_, "public", true)) {
        pos_ += 6;
        state_ = St::AfterDoctypePublicKeyword;
      } else if (starts_with_at(pos_, "system", true)) {
        pos_ += 6;
        state_ = St::AfterDoctypeSystemKeyword;
      } else {
        // This balances the reconsume() inside bogus(), since the current byte was already handed
        // back for the keyword comparison above. Without it pos_ would end up one byte too far
        // back.
        ++pos_;
        bogus(true);
      }
      return;
    // 13.2.5.57 After DOCTYPE public keyword state
    case St::AfterDoctypePublicKeyword:
    // 13.2.5.58 Before DOCTYPE public identifier state
    case St::BeforeDoctypePublicId:
    // 13.2.5.63 After DOCTYPE system keyword state
    case St::AfterDoctypeSystemKeyword:
    // 13.2.5.64 Before DOCTYPE system identifier state
    case St::BeforeDoctypeSystemId: {
      // Four states share this code. Those just after a keyword differ in that whitespace moves
      // them on, and a quote directly after PUBLIC or SYSTEM is accepted too. The missing flag is
      // cleared at the opening quote, so PUBLIC "" has an identifier that is present but empty.
      bool public_id =
          state_ == St::AfterDoctypePublicKeyword || state_ == St::BeforeDoctypePublicId;
      bool keyword =
          state_ == St::AfterDoctypePublicKeyword || state_ == St::AfterDoctypeSystemKeyword;
      if (is_ascii_whitespace(c)) {
        if (keyword) state_ = public_id ? St::BeforeDoctypePublicId : St::BeforeDoctypeSystemId;
      } else if (c == '"' || c == '\'') {
        (public_id ? doctype_.public_missing : doctype_.system_missing) = false;
        state_ =
            public_id
                ? (c == '"' ? St::DoctypePublicIdDoubleQuoted : St::DoctypePublicIdSingleQuoted)
                : (c == '"' ? St::DoctypeSystemIdDoubleQuoted : St::DoctypeSystemIdSingleQuoted);
      } else if (c == '>') {
        doctype_.force_quirks = true;
        emit_doctype();
      } else if (c == kEof) {
        eof_quirks();
      } else {
        bogus(true);
      }
      return;
    }
    // 13.2.5.61 After DOCTYPE public identifier state
    case St::AfterDoctypePublicId:
    // 13.2.5.62 Between DOCTYPE public and system identifiers state
    case St::BetweenDoctypePublicAndSystemIds:
      if (is_ascii_whitespace(c)) {
        // Whitespace between the two identifiers is optional: in PUBLIC "a""b" the second quote
        // opens the system identifier at once.
        state_ = St::BetweenDoctypePublicAndSystemIds;
      } else if (c == '>') {
        emit_doctype();
      } else if (c == '"' || c == '\'') {
        doctype_.system_missing = false;
        state_ = c == '"' ? St::DoctypeSystemIdDoubleQuoted : St::DoctypeSystemIdSingleQuoted;
      } else if (c == kEof) {
        eof_quirks();
      } else {
        bogus(true);
      }
      return;
    // 13.2.5.67 After DOCTYPE system identifier state
    case St::AfterDoctypeSystemId:
      // Stray text after a complete system identifier is skipped without forcing quirks, unlike
      // stray text before it, which passes true to bogus().
      if (is_ascii_whitespace(c)) return;
      if (c == '>')
        emit_doctype();
      else if (c == kEof)
        eof_quirks();
      else
        bogus(false);
      return;
    // 13.2.5.68 Bogus DOCTYPE state
    case St::BogusDoctype:
      // The token goes out with whatever was gathered before the stray text. force_quirks was
      // settled on the way in, so reaching the end of input here does not change it.
      if (c == '>') {
        emit_doctype();
      } else if (c == kEof) {
        emit_doctype();
        reconsume();
      }
      return;
    // 13.2.5.59 DOCTYPE public identifier (double-quoted) state
    case St::DoctypePublicIdDoubleQuoted:
    // 13.2.5.60 DOCTYPE public identifier (single-quoted) state
    case St::DoctypePublicIdSingleQuoted:
    // 13.2.5.65 DOCTYPE system identifier (double-quoted) state
    case St::DoctypeSystemIdDoubleQuoted:
    // 13.2.5.66 DOCTYPE system identifier (single-quoted) state
    case St::DoctypeSystemIdSingleQuoted:
      step_doctype_ids(c);
      return;
    default:
      return;
  }
}

void Tokenizer::step_doctype_ids(int c) {
  bool public_id =
      state_ == St::DoctypePublicIdDoubleQuoted || state_ == St::DoctypePublicIdSingleQuoted;
  char quote =
      state_ == St::DoctypePublicIdDoubleQuoted || state_ == St::DoctypeSystemIdDoubleQuoted ? '"'
                                                                                             : '\'';
  // The reference selects the field, so one body can serve both identifiers and both quote styles.
  // The other quote character is ordinary data: "it's" in double quotes keeps its apostrophe.
  std::string& id = public_id ? doctype_.public_id : doctype_.system_id;
  if (c == quote) {
    state_ = public_id ? St::AfterDoctypePublicId : St::AfterDoctypeSystemId;
  } else if (c == 0) {
    id.append(kReplacementCharacterUtf8);
  } else if (c == '>') {
    // A '>' ends the doctype even inside the quotes. PUBLIC "a> yields the public identifier "a"
    // with quirks forced.
    doctype_.force_quirks = true;
    emit_doctype();
  } else if (c == kEof) {
    doctype_.force_quirks = true;
    emit_doctype();
    reconsume();
  } else {
    id += static_cast<char>(c);
  }
}

void Tokenizer::step_cdata(int c) {
  switch (state_) {
    // 13.2.5.69 CDATA section state
    case St::CdataSection:
      if (c == ']') {
        // The bracket is held back, since it may begin the closing "]]>". The two states below
        // output it once the following bytes show that it is text.
        state_ = St::CdataSectionBracket;
      } else if (c == kEof) {
        reconsume();
        state_ = St::Data;
      } else if (c == 0) {
        // As in the data state, a NUL is not replaced and goes to the sink separately from the
        // text around it, here one byte per call.
        flush_characters();
        sink_.characters(std::string_view(data_ + pos_ - 1, 1), true);
      } else {
        std::size_t begin = pos_ - 1;
        while (pos_ < size_ && data_[pos_] != ']' && data_[pos_] != 0) ++pos_;
        emit_input(begin, pos_);
      }
      return;
    // 13.2.5.70 CDATA section bracket state
    case St::CdataSectionBracket:
      if (c == ']') {
        state_ = St::CdataSectionEnd;
      } else {
        // In "a]b" the held-back bracket at pos_ - 2 is output now and 'b' is read again. The
        // pieces adjoin in the input, so emit_input() can join them into one run.
        emit_input(pos_ - 2, pos_ - 1);
        reconsume();
        state_ = St::CdataSection;
      }
      return;
    // 13.2.5.71 CDATA section end state
    case St::CdataSectionEnd:
      if (c == ']') {
        // With three brackets in a row the first is certainly text, while the last two may still
        // close the section. It is output and the state stays, so "]]]>" gives one "]" and then
        // ends the section.
        emit_input(pos_ - 3, pos_ - 2);
      } else if (c == '>') {
        state_ = St::Data;
      } else {
        // Neither bracket belonged to a closing sequence, so both are output and the current byte,
        // or the end of input, goes back to the section state.
        emit_input(pos_ - 3, pos_ - 1);
        reconsume();
        state_ = St::CdataSection;
      }
      return;
    default:
      return;
  }
}

}  // namespace pellomantix::html5
