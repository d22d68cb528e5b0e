// Values shared by the engine, the readers and the Python boundary.
//
// Errors are values: every fallible operation returns a Result<T>, and a ChunkError
// travels unchanged to the Python boundary, which raises it. A broken internal
// invariant is not an error but a Fault (an exception), caught only by the
// boundary's entry trap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/large_allocator.h"

namespace pellomantix {

// Byte offsets into one UTF-8 text, end exclusive. Without initialisers, so that
// a list of spans can be sized first and then written once (`Span{}` is (0, 0)).
struct Span {
  std::size_t start;
  std::size_t end;
  friend bool operator==(const Span&, const Span&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Span& s) {
    return os << '[' << s.start << ", " << s.end << ')';
  }
};

// Token, sentence and chunk spans of one text, in text order.
using SpanList = std::vector<Span, LargeAllocator<Span>>;

// One chunk as the engine returns it. `start`/`end` are character (code point)
// offsets into the text that was split; `text` is an owned copy of that slice.
struct ChunkRecord {
  std::string text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t index = 0;
  friend bool operator==(const ChunkRecord&, const ChunkRecord&) = default;
};

// The records of one text, in order.
using ChunkRecords = std::vector<ChunkRecord, ResultAllocator<ChunkRecord>>;

enum class ChunkErrorKind { Value, Os };

// Raised at the Python boundary as ValueError (Value) or OSError (Os).
struct ChunkError {
  ChunkErrorKind kind = ChunkErrorKind::Value;
  std::string message;
  friend bool operator==(const ChunkError&, const ChunkError&) = default;
};

inline ChunkError value_error(std::string message) {
  return {ChunkErrorKind::Value, std::move(message)};
}
inline ChunkError os_error(std::string message) { return {ChunkErrorKind::Os, std::move(message)}; }

namespace detail {
template <class A, class E>
inline constexpr bool kIsAlternative = false;
template <class A, class... Kinds>
inline constexpr bool kIsAlternative<A, std::variant<Kinds...>> = (std::is_same_v<A, Kinds> || ...);
}  // namespace detail

// One of the kinds that a variant error type `E` holds.
template <class A, class E>
concept AlternativeOf = detail::kIsAlternative<A, E>;

// A value or the error that prevented it. Where the error is a variant of
// several kinds, each kind converts to a result of its own.
template <class T, class E = ChunkError>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
  template <AlternativeOf<E> Kind>
  Result(Kind error) : Result(E(std::move(error))) {}

  bool ok() const { return state_.index() == 0; }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& value() const& { return std::get<0>(state_); }
  E& error() & { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }
  const E& error() const& { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

// A broken internal invariant. Thrown, never returned; only the Python boundary's
// entry trap catches it.
class Fault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void raise_fault(const std::string& message) { throw Fault(message); }

}  // namespace pellomantix
