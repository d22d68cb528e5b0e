// Helpers shared by the libFuzzer targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "readers/reader.h"

namespace pellomantix::fuzz {

// A broken expectation stops the fuzzer with a crash report and a reproducer.
inline void require(bool condition) {
  if (!condition) __builtin_trap();
}

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The fuzzer's bytes as the valid UTF-8 that every caller of the engine and the
// readers guarantees (ill-formed parts replaced, as a file that passed
// validation or a Python str would never hold them).
inline std::string well_formed(std::string_view raw) { return replace_invalid_utf8(raw); }

// The new string that a converting reader (Markdown, HTML) makes of `text`.
inline std::string converted(const Reader& reader, std::string_view text) {
  Result<ReaderOutput> output = reader.read(text);
  require(output.ok() && output.value().has_value());
  return *std::move(output).value();
}

}  // namespace pellomantix::fuzz
