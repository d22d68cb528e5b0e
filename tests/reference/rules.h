// Plain renderings of rules that the engine implements block-wise, shared by
// the C++ tests and the fuzz targets, which hold the engine to them.
#pragma once

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "base/utf8.h"

namespace pellomantix::reference {

// Token spans by the rule itself: maximal runs of characters that are not
// White_Space, one character decoded at a time.
inline SpanList token_spans(std::string_view text) {
  SpanList spans;
  bool in_token = false;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_utf8(text, at);
    const bool ws = is_unicode_whitespace(d.code_point);
    if (!ws && !in_token) spans.push_back(Span{at, at});
    if (ws && in_token) spans.back().end = at;
    in_token = !ws;
    at += d.length;
  }
  if (in_token) spans.back().end = text.size();
  return spans;
}

// ICU's sentence boundaries read straight from a UTF-8 UText over the whole
// text, as byte offsets; empty if ICU fails, which no segmentation equals.
inline std::vector<std::size_t> icu_utf8_boundaries(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  static const std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
  if (!it) return {};
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  it->setText(utext, status);
  utext_close(utext);
  if (U_FAILURE(status)) return {};
  std::vector<std::size_t> out;
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
    out.push_back(static_cast<std::size_t>(b));
  }
  return out;
}

}  // namespace pellomantix::reference
