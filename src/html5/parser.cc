#include "html5/parser.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "html5/tokenizer.h"
#include "html5/tree_builder.h"

namespace pellomantix::html5 {
namespace {

std::string normalize_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

Document parse(std::string_view input) {
  if (input.size() > kMaxInputSize) throw std::length_error("html input too long");
  if (input.substr(0, 3) == "\xEF\xBB\xBF") input.remove_prefix(3);
  Document doc;
  if (std::memchr(input.data(), '\r', input.size()))
    input = doc.keep_source(normalize_newlines(input));
  // Markup makes at most about one node per two input bytes; reserving that
  // keeps the arena from reallocating (and briefly doubling) on dense input.
  doc.reserve_nodes(input.size() / 2 + 16);
  TreeBuilder builder(doc, input.size());
  Tokenizer tokenizer(input, builder);
  builder.set_tokenizer(tokenizer);
  tokenizer.run();
  return doc;
}

}  // namespace pellomantix::html5
