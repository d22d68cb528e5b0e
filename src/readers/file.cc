#include "readers/file.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "chunker/chunker.h"
#include "readers/file_content.h"
#include "readers/reader_table.h"

namespace pellomantix {
namespace {

// The last piece of `path` between '/'s that is neither empty nor ".", unless
// that piece is "..".
std::optional<std::string_view> file_name(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".") {
      if (piece == "..") return std::nullopt;
      return piece;
    }
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  return std::nullopt;
}

// Lower-casing never maps a character to nothing, so an extension of more
// characters than any table key has no reader; this bound leaves a wide margin
// and keeps ICU's 32-bit lengths safe.
constexpr std::size_t kLongestExtensionLowerCased = 1024;

// The full Unicode lower-case mapping (special casing included) of valid UTF-8.
// For ASCII that mapping is A to Z onto a to z (the language-dependent rules
// of special casing do not apply to the root locale), which needs no ICU.
std::string lower_case(std::string_view text) {
  std::string lowered;
  if (is_ascii(text)) {
    lowered.assign(text);
    for (char& c : lowered) c = ascii_lower(c);
    return lowered;
  }
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  return lowered;
}

std::string_view without_byte_order_mark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

std::string quoted(std::string_view path) { return "'" + replace_invalid_utf8(path) + "'"; }

}  // namespace

std::optional<std::string_view> path_extension(std::string_view path) {
  const std::optional<std::string_view> name = file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name->substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  return extension;
}

Result<ChunkRecords> chunk_file(const std::string& path, std::uint64_t max_tokens,
                                std::uint64_t overlap, std::string_view strategy) {
  const std::optional<std::string_view> extension = path_extension(path);
  if (!extension) return value_error("file " + quoted(path) + " has no recognizable extension");
  const Reader* reader = extension->size() <= kLongestExtensionLowerCased
                             ? reader_for_extension(lower_case(*extension))
                             : nullptr;
  if (!reader) {
    return value_error("unsupported file extension '." + std::string(*extension) + "' for " +
                       quoted(path) + "; supported: " + std::string(SUPPORTED_EXTENSIONS));
  }
  const Result<FileContent> content = read_utf8_file(path);
  if (!content.ok()) {
    return os_error("failed to read " + quoted(path) + ": " + content.error().message);
  }
  const std::string_view text = without_byte_order_mark(content.value().bytes());
  Result<ReaderOutput> converted = reader->read(text);
  if (!converted.ok()) return std::move(converted).error();
  const ReaderOutput& output = converted.value();
  return chunk_text(output ? std::string_view(*output) : text, max_tokens, overlap, strategy);
}

}  // namespace pellomantix
