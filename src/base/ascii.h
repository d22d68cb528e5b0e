// ASCII text primitives: case folding and the whitespace of the HTML standard.
#pragma once

#include <cstddef>
#include <string_view>

namespace pellomantix {

// A to Z lowered; every other byte as it is.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Whether `a` equals `b` once A to Z are lowered on both sides.
constexpr bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

constexpr bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && eq_ignore_ascii_case(s.substr(0, prefix.size()), prefix);
}

// ASCII whitespace as the HTML standard defines it: tab, LF, FF, CR and space.
constexpr bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The number of ASCII whitespace bytes at the start of `s`.
constexpr std::size_t leading_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_ascii_whitespace(s[i])) ++i;
  return i;
}

}  // namespace pellomantix
