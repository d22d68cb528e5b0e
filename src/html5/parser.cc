/*
 * Readies the input text, then joins a tokenizer to a tree builder and runs it to fill the
 * returned Document.
 */
#include "html5/parser.h"

#include <cstring>

#include "base/types.h"
#include "base/utf8.h"
#include "html5/tokenizer.h"
#include "html5/tree_builder.h"

namespace pellomantix::html5 {
namespace {

// Writes `text` to `out` with CR LF and lone CR turned into LF; returns the size.
std::size_t normalize_newlines(std::string_view text, char* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out[n++] = text[i];
      continue;
    }
    out[n++] = '\n';
    // The CR has already written the LF, so a, CR, LF, CR, b comes out as a, LF, LF, b.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return n;
}

}  // namespace

Document parse(std::string_view input) {
  if (input.size() > kMaxInputSize) raise_fault("html input too long");
  if (input.starts_with(kByteOrderMark)) input.remove_prefix(kByteOrderMark.size());
  Document doc;
  if (std::memchr(input.data(), '\r', input.size())) {
    // Each input byte writes at most one, so the input's size is room enough.
    char* own = doc.own_source(input.size());
    input = std::string_view(own, normalize_newlines(input, own));
  } else {
    doc.set_source(input);
  }
  TreeBuilder builder(doc, input.size());
  Tokenizer tokenizer(input, builder);
  // Each needs the other, so the builder learns of its tokenizer only here, before the run.
  builder.set_tokenizer(tokenizer);
  tokenizer.run();
  return doc;
}

}  // namespace pellomantix::html5
