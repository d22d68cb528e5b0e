// Fuzzes MarkdownReader::read against a plain rendering of its rules: lines cut
// at line feeds (one carriage return before each goes with it), heading markers
// dropped, "**" then "__" removed in pairs from the left, and inline links and
// images rewritten by rescanning behind every incomplete '['. The reader's own
// link pass skips that rescanning; both must agree. The output must be valid
// UTF-8 and never longer than the input. Ill-formed input, which a validated
// file never holds, must still be read without a fault or a bad memory access.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "fuzz_support.h"
#include "readers/markdown.h"

namespace {

using namespace pellomantix;
using fuzz::require;

std::vector<std::string_view> reference_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (feed == std::string_view::npos) {
      lines.push_back(line);
      break;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(feed + 1);
  }
  return lines;
}

std::size_t leading_whitespace(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const Decoded d = decode_utf8(text, at);
    if (!is_unicode_whitespace(d.code_point)) break;
    at += d.length;
  }
  return at;
}

std::string_view reference_heading(std::string_view line) {
  std::string_view t = line.substr(leading_whitespace(line));
  if (t.empty()) return line;
  std::size_t hashes = 0;
  while (hashes < t.size() && t[hashes] == '#') ++hashes;
  if (hashes < 1 || hashes > 6) return line;
  t.remove_prefix(hashes);
  return t.substr(leading_whitespace(t));
}

std::string reference_pairs(std::string_view rest, std::string_view marker) {
  std::string out;
  while (true) {
    const std::size_t first = rest.find(marker);
    if (first == std::string_view::npos) break;
    const std::size_t second = rest.find(marker, first + marker.size());
    if (second == std::string_view::npos) break;
    out.append(rest.substr(0, first));
    out.append(rest.substr(first + marker.size(), second - first - marker.size()));
    rest.remove_prefix(second + marker.size());
  }
  out.append(rest);
  return out;
}

std::string reference_links(std::string_view rest) {
  std::string out;
  while (true) {
    const std::size_t i = rest.find('[');
    if (i == std::string_view::npos) break;
    const bool image = i > 0 && rest[i - 1] == '!';
    const std::string_view after = rest.substr(i + 1);
    const std::size_t j = after.find(']');
    std::size_t target_end = std::string_view::npos;
    if (j != std::string_view::npos && j + 1 < after.size() && after[j + 1] == '(') {
      target_end = after.find(')', j + 2);
    }
    if (target_end == std::string_view::npos) {
      out.append(rest.substr(0, i + 1));
      rest = after;
      continue;
    }
    out.append(rest.substr(0, image ? i - 1 : i));
    out.append(after.substr(0, j));
    rest = after.substr(target_end + 1);
  }
  out.append(rest);
  return out;
}

std::string reference_read(std::string_view text) {
  std::string joined;
  const std::vector<std::string_view> lines = reference_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined.append(reference_heading(lines[i]));
  }
  return reference_links(reference_pairs(reference_pairs(joined, "**"), "__"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::bytes_of(data, size);
  const std::string text = fuzz::well_formed(raw);
  const std::string plain = fuzz::converted(MarkdownReader(), text);
  require(plain == reference_read(text));
  require(plain.size() <= text.size());
  require(is_valid_utf8(plain));
  require(strip_links(text) == reference_links(text));
  fuzz::converted(MarkdownReader(), raw);
  return 0;
}
