// ASCII helpers shared by the parser's sources.
#pragma once

#include <string_view>

namespace pellomantix::html5 {

// ASCII whitespace as tree construction sees it (CR can come from "&#13;").
constexpr bool is_ascii_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

inline std::size_t leading_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_ascii_space(s[i])) ++i;
  return i;
}

// `a` equals `lower_b` once ASCII upper-case letters of `a` are lowered.
inline bool eq_ignore_ascii_case(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != lower_b[i]) return false;
  }
  return true;
}

inline bool starts_with_ignore_ascii_case(std::string_view s, std::string_view lower_prefix) {
  return s.size() >= lower_prefix.size() &&
         eq_ignore_ascii_case(s.substr(0, lower_prefix.size()), lower_prefix);
}

}  // namespace pellomantix::html5
