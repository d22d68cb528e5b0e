// The element sets that tree construction asks about, named as the HTML
// standard names them and composed where it composes them (list item scope is
// the default scope plus ol and ul). Internal to the parser.
//
// Membership is one bit test: a set is a bitmap over Tag, per namespace where
// the standard's set holds SVG or MathML elements.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "html5/dom.h"
#include "html5/tags.h"

namespace pellomantix::html5 {

class TagSet {
 public:
  constexpr TagSet() = default;
  constexpr TagSet(std::initializer_list<Tag> tags) {
    for (Tag t : tags) bits_[index(t) / 64] |= std::uint64_t{1} << (index(t) % 64);
  }
  constexpr bool has(Tag t) const { return (bits_[index(t) / 64] >> (index(t) % 64)) & 1; }
  constexpr TagSet operator|(TagSet other) const {
    TagSet r = *this;
    for (int i = 0; i < 2; ++i) r.bits_[i] |= other.bits_[i];
    return r;
  }
  constexpr TagSet operator&(TagSet other) const {
    TagSet r = *this;
    for (int i = 0; i < 2; ++i) r.bits_[i] &= other.bits_[i];
    return r;
  }
  constexpr TagSet minus(TagSet other) const {
    TagSet r = *this;
    for (int i = 0; i < 2; ++i) r.bits_[i] &= ~other.bits_[i];
    return r;
  }
  void set(Tag t, bool on) {
    std::uint64_t bit = std::uint64_t{1} << (index(t) % 64);
    bits_[index(t) / 64] = on ? bits_[index(t) / 64] | bit : bits_[index(t) / 64] & ~bit;
  }
  constexpr std::uint64_t word(int i) const { return bits_[i]; }
  constexpr bool operator==(const TagSet&) const = default;

 private:
  static constexpr std::size_t index(Tag t) { return static_cast<std::size_t>(t); }
  std::array<std::uint64_t, 2> bits_{};
};
static_assert(kTagCount + 1 <= 128);

// Elements of one category in each namespace.
struct ElementSet {
  TagSet html;
  TagSet mathml;
  TagSet svg;
  constexpr bool has(Namespace ns, Tag t) const {
    switch (ns) {
      case Namespace::Html:
        return html.has(t);
      case Namespace::MathMl:
        return mathml.has(t);
      case Namespace::Svg:
        return svg.has(t);
    }
    return false;
  }
  bool has(const Node& n) const { return has(n.ns, n.tag); }
  constexpr ElementSet operator|(const ElementSet& other) const {
    return {html | other.html, mathml | other.mathml, svg | other.svg};
  }
  constexpr ElementSet minus(const ElementSet& other) const {
    return {html.minus(other.html), mathml.minus(other.mathml), svg.minus(other.svg)};
  }
  constexpr bool operator==(const ElementSet&) const = default;
};

// For a rule's own short list of tags, which the standard gives no name.
constexpr bool one_of(Tag tag, std::initializer_list<Tag> tags) {
  for (Tag t : tags) {
    if (t == tag) return true;
  }
  return false;
}

// A set of HTML elements only.
constexpr ElementSet html_elements(TagSet tags) { return {tags, {}, {}}; }

inline constexpr TagSet kHeadings = {Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6};
inline constexpr ElementSet kHeadingElements = html_elements(kHeadings);

// The MathML text integration points; the SVG HTML integration points (a MathML
// annotation-xml is one too, by its encoding attribute, which a set cannot say).
inline constexpr TagSet kMathMlTextIntegrationPoints = {Tag::Mi, Tag::Mo, Tag::Mn, Tag::Ms,
                                                        Tag::Mtext};
inline constexpr TagSet kSvgHtmlIntegrationPoints = {Tag::ForeignObject, Tag::Desc, Tag::Title};

// "Has an element in scope": the elements that end the default scope. The
// foreign ones are the integration points and annotation-xml.
inline constexpr ElementSet kScope = {
    {Tag::Applet, Tag::Caption, Tag::Html, Tag::Table, Tag::Td, Tag::Th, Tag::Marquee, Tag::Object,
     Tag::Select, Tag::Template},
    kMathMlTextIntegrationPoints | TagSet{Tag::AnnotationXml},
    kSvgHtmlIntegrationPoints};
// "Has an element in list item scope".
inline constexpr ElementSet kListItemScope = kScope | html_elements({Tag::Ol, Tag::Ul});
// "Has an element in button scope".
inline constexpr ElementSet kButtonScope = kScope | html_elements({Tag::Button});
// "Has an element in table scope".
inline constexpr ElementSet kTableScope = html_elements({Tag::Html, Tag::Table, Tag::Template});

// The special category.
inline constexpr ElementSet kSpecial = {
    kHeadings |
        TagSet{Tag::Address,  Tag::Applet,   Tag::Area,     Tag::Article,    Tag::Aside,
               Tag::Base,     Tag::Basefont, Tag::Bgsound,  Tag::Blockquote, Tag::Body,
               Tag::Br,       Tag::Button,   Tag::Caption,  Tag::Center,     Tag::Col,
               Tag::Colgroup, Tag::Dd,       Tag::Details,  Tag::Dir,        Tag::Div,
               Tag::Dl,       Tag::Dt,       Tag::Embed,    Tag::Fieldset,   Tag::Figcaption,
               Tag::Figure,   Tag::Footer,   Tag::Form,     Tag::Frame,      Tag::Frameset,
               Tag::Head,     Tag::Header,   Tag::Hgroup,   Tag::Hr,         Tag::Html,
               Tag::Iframe,   Tag::Img,      Tag::Input,    Tag::Keygen,     Tag::Li,
               Tag::Link,     Tag::Listing,  Tag::Main,     Tag::Marquee,    Tag::Menu,
               Tag::Meta,     Tag::Nav,      Tag::Noembed,  Tag::Noframes,   Tag::Noscript,
               Tag::Object,   Tag::Ol,       Tag::P,        Tag::Param,      Tag::Plaintext,
               Tag::Pre,      Tag::Script,   Tag::Search,   Tag::Section,    Tag::Select,
               Tag::Source,   Tag::Style,    Tag::Summary,  Tag::Table,      Tag::Tbody,
               Tag::Td,       Tag::Template, Tag::Textarea, Tag::Tfoot,      Tag::Th,
               Tag::Thead,    Tag::Title,    Tag::Tr,       Tag::Track,      Tag::Ul,
               Tag::Wbr,      Tag::Xmp},
    kMathMlTextIntegrationPoints | TagSet{Tag::AnnotationXml}, kSvgHtmlIntegrationPoints};

// The search of an <li>, <dd> or <dt> start tag for an open one to close walks
// past these special elements and stops at any other.
inline constexpr TagSet kListItemSearchWalksPast = {Tag::Address, Tag::Div, Tag::P};
inline constexpr ElementSet kListItemSearchStops =
    kSpecial.minus(html_elements(kListItemSearchWalksPast));

// The formatting elements: the adoption agency copies them and puts the copies
// back into the middle of the stack.
inline constexpr TagSet kFormatting = {Tag::A,      Tag::B,      Tag::Big,  Tag::Code, Tag::Em,
                                       Tag::Font,   Tag::I,      Tag::Nobr, Tag::S,    Tag::Small,
                                       Tag::Strike, Tag::Strong, Tag::Tt,   Tag::U};

// "Generate implied end tags", and "... thoroughly".
inline constexpr TagSet kImpliedEndTags = {Tag::Dd, Tag::Dt, Tag::Li, Tag::Optgroup, Tag::Option,
                                           Tag::P,  Tag::Rb, Tag::Rp, Tag::Rt,       Tag::Rtc};
inline constexpr TagSet kImpliedEndTagsThoroughly =
    kImpliedEndTags | TagSet{Tag::Caption, Tag::Colgroup, Tag::Tbody, Tag::Td,
                             Tag::Tfoot,   Tag::Th,       Tag::Thead, Tag::Tr};

// "Clear the stack back to a table context", "... a table body context" and
// "... a table row context": the elements the clearing stops at.
inline constexpr TagSet kTableContext = {Tag::Table, Tag::Template, Tag::Html};
inline constexpr TagSet kTableBodyContext = {Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template,
                                             Tag::Html};
inline constexpr TagSet kTableRowContext = {Tag::Tr, Tag::Template, Tag::Html};

// The start tags that leave foreign content for HTML (a font start tag does
// too, but only with a color, face or size attribute).
inline constexpr TagSet kBreakOutOfForeignContent =
    kHeadings | TagSet{Tag::B,       Tag::Big,  Tag::Blockquote, Tag::Body,  Tag::Br,   Tag::Center,
                       Tag::Code,    Tag::Dd,   Tag::Div,        Tag::Dl,    Tag::Dt,   Tag::Em,
                       Tag::Embed,   Tag::Head, Tag::Hr,         Tag::I,     Tag::Img,  Tag::Li,
                       Tag::Listing, Tag::Menu, Tag::Meta,       Tag::Nobr,  Tag::Ol,   Tag::P,
                       Tag::Pre,     Tag::Ruby, Tag::S,          Tag::Small, Tag::Span, Tag::Strong,
                       Tag::Strike,  Tag::Sub,  Tag::Sup,        Tag::Table, Tag::Tt,   Tag::U,
                       Tag::Ul,      Tag::Var};

// The valid shadow host names besides valid custom element names.
inline constexpr TagSet kValidShadowHostNames =
    kHeadings | TagSet{Tag::Article, Tag::Aside,  Tag::Blockquote, Tag::Body,
                       Tag::Div,     Tag::Footer, Tag::Header,     Tag::Main,
                       Tag::Nav,     Tag::P,      Tag::Section,    Tag::Span};

}  // namespace pellomantix::html5
