// Fuzzes the path side of chunk_file: path_extension against a plain rendering
// of its rule, every form of is_valid_utf8 and the U+FFFD display of paths against ICU's
// decoder (which follows the Unicode standard's maximal-subpart practice), and
// the messages of chunk_file for a path that is never opened successfully: the
// fuzzed bytes go below a directory that does not exist, so no real file is
// ever read whatever they hold ("..", "/", NUL).
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "fuzz_support.h"
#include "readers/file.h"
#include "readers/reader_table.h"

namespace {

using namespace pellomantix;
using fuzz::require;

// The name holds no dot, so when the fuzzed bytes add no name of their own (empty, or only "/" and
// "."), this directory is the last name and the path has no extension.
constexpr std::string_view kMissingDirectory = "/nonexistent-pellomantix-fuzz/";
constexpr std::string_view kNulCause = "file name contained an unexpected NUL byte";

// Code points of `bytes`, with -1 for each maximal ill-formed subpart.
std::vector<UChar32> decode_with_icu(std::string_view bytes) {
  std::vector<UChar32> out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // ICU's macros index with int32_t, so the input must stay below 2 GiB.
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // Moves i past one character or one ill-formed subpart, so the loop always ends. The bytes E2
    // 82 41 give -1 for the cut-off sequence E2 82, then 0x41.
    U8_NEXT(s, i, length, c);
    out.push_back(c);
  }
  return out;
}

bool reference_valid(std::string_view bytes) {
  for (UChar32 c : decode_with_icu(bytes)) {
    if (c < 0) return false;
  }
  return true;
}

std::string reference_display(std::string_view bytes) {
  std::string out;
  for (UChar32 c : decode_with_icu(bytes)) {
    char buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    // This macro checks no bounds. It needs none here, because c is U+FFFD or a code point that
    // U8_NEXT accepted, and either fits in U8_MAX_LENGTH bytes.
    U8_APPEND_UNSAFE(buffer, n, c < 0 ? 0xFFFD : c);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Takes the last piece between slashes that is neither empty nor ".", then what follows its last
// dot: "a/b.tar.gz/./" gives "gz". The result is a view into `path`, which must outlive it.
std::optional<std::string_view> reference_extension(std::string_view path) {
  std::optional<std::string_view> name;
  std::size_t start = 0;
  // With <=, a path that ends in a slash, or is empty, yields one last empty piece; start then
  // becomes size + 1 and ends the loop.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view piece = path.substr(start, slash - start);
    if (!piece.empty() && piece != ".") name = piece;
    start = slash + 1;
  }
  // Without this test, ".." would pass as a name with a dot at index 1 and give an empty
  // extension.
  if (!name || *name == "..") return std::nullopt;
  const std::size_t dot = name->rfind('.');
  // A leading dot alone starts no extension, so ".profile" has none, while "a." has an empty one,
  // which differs from nullopt.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name->substr(dot + 1);
  if (!reference_valid(extension)) return std::nullopt;
  return extension;
}

// Gives nullopt at the first non-ASCII byte, since this plain rule covers only A to Z;
// check_messages then accepts either outcome.
std::optional<std::string> ascii_lower(std::string_view text) {
  std::string lowered;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    lowered += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lowered;
}

void check_read_failure(const ChunkError& error, const std::string& path,
                        const std::string& shown) {
  require(error.kind == ChunkErrorKind::Os);
  const std::string prefix = "failed to read '" + shown + "': ";
  require(error.message.starts_with(prefix));
  const std::string_view cause = std::string_view(error.message).substr(prefix.size());
  if (path.find('\0') != std::string::npos) {
    require(cause == kNulCause);
  } else {
    // Only the shape is checked, because the system's wording and error number depend on the path.
    require(cause.find(" (os error ") != std::string_view::npos && cause.ends_with(")"));
  }
}

void check_messages(const std::string& path) {
  // One token without overlap is a valid setting, so the failure must come from the path.
  const Result<ChunkRecords> result = chunk_file(path, 1, 0, "fixed");
  require(!result.ok());
  const ChunkError& error = result.error();
  const std::string shown = reference_display(path);
  const std::optional<std::string_view> extension = path_extension(path);
  if (!extension) {
    require(error.kind == ChunkErrorKind::Value);
    require(error.message == "file '" + shown + "' has no recognizable extension");
    return;
  }
  const std::string unsupported = "unsupported file extension '." + std::string(*extension) +
                                  "' for '" + shown +
                                  "'; supported: " + std::string(SUPPORTED_EXTENSIONS);
  const std::optional<std::string> lowered = ascii_lower(*extension);
  const bool known = lowered && reader_for_extension(*lowered) != nullptr;
  if (lowered && !known) {
    require(error.kind == ChunkErrorKind::Value && error.message == unsupported);
  } else if (known) {
    check_read_failure(error, path, shown);
  } else if (error.kind == ChunkErrorKind::Value) {  // lower-cased beyond ASCII
    require(error.message == unsupported);
  } else {
    check_read_failure(error, path, shown);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path = fuzz::bytes_of(data, size);
  // Static, so the list is built once and reused for every input.
  static const std::vector<detail::Utf8Check> checks = detail::runnable_utf8_checks();
  const bool valid = reference_valid(path);
  for (const detail::Utf8Check check : checks) require(check(path) == valid);
  const std::string shown = replace_invalid_utf8(path);
  require(shown == reference_display(path));
  require(is_valid_utf8(shown));
  require(path_extension(path) == reference_extension(path));
  // The string is built from the view's length, so NUL bytes inside the path survive and reach the
  // NUL branch of check_read_failure.
  check_messages(std::string(kMissingDirectory) + std::string(path));
  return 0;
}
