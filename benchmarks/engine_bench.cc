// Engine-only throughput: chunk_text with each strategy, and ICU's sentence
// boundaries alone (over a UTF-8 UText), over one UTF-8 file; and apart, the
// steps of "sentence" (the segmenter's segments, which ICU reads from UTF-16
// windows, its sentence spans, then its chunk spans) and the parts of "fixed"
// that its list and table memory costs: the token list, the character table,
// its fresh pages (obtained from the system and touched once, which makes the
// kernel clear them), its fill into pages already touched, and the searches
// that convert the chunks' offsets. Prints one "name MB/s" line per measure,
// MB of the text per second.
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "chunker/byte_to_char.h"
#include "chunker/chunker.h"
#include "chunker/tokens.h"
#include "strategies/fixed.h"
#include "strategies/segmenter.h"
#include "strategies/sentence.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best of `runs` wall times, in seconds.
double best_seconds(int runs, const std::function<std::size_t()>& work, std::size_t& sink) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    sink += work();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

std::size_t icu_boundaries(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  static icu::BreakIterator* it =
      icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status);
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  it->setText(ut, status);
  utext_close(ut);
  if (U_FAILURE(status)) std::abort();
  std::size_t n = 0;
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) ++n;
  return n;
}

constexpr std::uint64_t kMaxTokens = 256;

std::size_t chunk_count(const std::string& text, const char* strategy) {
  auto result = pellomantix::chunk_text(text, kMaxTokens, 0, strategy);
  if (!result.ok()) std::abort();
  return result.value().size();
}

// A fresh list of `bytes` bytes from the engine's allocator, one entry written
// in every 4 KB page.
std::size_t touch_fresh_pages(std::size_t bytes) {
  pellomantix::CharStarts list(bytes / sizeof(std::uint64_t));
  for (std::size_t i = 0; i < list.size(); i += 4096 / sizeof(std::uint64_t)) list[i] = i;
  return list.size();
}

// The character offsets of the start and the end of every "fixed" chunk, as
// the engine converts them.
std::size_t search_offsets(const pellomantix::ByteToChar& offsets,
                           const std::vector<std::uint64_t>& bytes) {
  std::vector<std::uint64_t> chars(bytes.size());
  offsets.char_offsets(bytes.data(), chars.data(), bytes.size());
  return chars.back();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::size_t sink = 0;
  const auto report = [&](const char* name, double seconds) {
    std::printf("%s %.1f\n", name, mb / seconds);
  };
  report("tokens", best_seconds(
                       runs, [&] { return pellomantix::token_spans(text).size(); }, sink));
  report("fixed", best_seconds(
                      runs, [&] { return chunk_count(text, "fixed"); }, sink));
  report("sentence", best_seconds(
                         runs, [&] { return chunk_count(text, "sentence"); }, sink));
  report("icu_boundaries", best_seconds(
                               runs, [&] { return icu_boundaries(text); }, sink));
  report("segments", best_seconds(
                         runs,
                         [&] {
                           std::size_t n = 0;
                           pellomantix::for_each_sentence_segment(text,
                                                                  [&](pellomantix::Span) { ++n; });
                           return n;
                         },
                         sink));
  report("sentence_spans",
         best_seconds(
             runs, [&] { return pellomantix::sentence_spans(text).size(); }, sink));
  report(
      "sentence_chunks",
      best_seconds(
          runs, [&] { return pellomantix::sentence_chunk_spans(text, kMaxTokens).size(); }, sink));

  const pellomantix::SpanList tokens = pellomantix::token_spans(text);
  const std::size_t token_bytes = tokens.size() * sizeof(pellomantix::Span);
  report("token_pages", best_seconds(
                            runs, [&] { return touch_fresh_pages(token_bytes); }, sink));
  const pellomantix::ByteToChar offsets = pellomantix::ByteToChar::from_text(text);
  if (!offsets.char_starts()) return 0;  // all-ASCII: no table
  const std::size_t chars = offsets.char_starts()->size();
  report("table",
         best_seconds(
             runs, [&] { return pellomantix::ByteToChar::from_text(text).char_offset(1); }, sink));
  report("table_pages",
         best_seconds(
             runs, [&] { return touch_fresh_pages(chars * sizeof(std::uint64_t)); }, sink));
  pellomantix::CharStarts filled(chars + pellomantix::kCharStartSlack, 0);
  report("table_fill", best_seconds(
                           runs,
                           [&] {
                             pellomantix::fill_char_starts(text, filled.data());
                             return filled[chars - 1];
                           },
                           sink));
  std::vector<std::uint64_t> bounds;
  for (const pellomantix::Span& span : pellomantix::fixed_chunk_spans(tokens, kMaxTokens)) {
    bounds.insert(bounds.end(), {span.start, span.end});
  }
  report("table_searches", best_seconds(
                               runs, [&] { return search_offsets(offsets, bounds); }, sink));
  std::fprintf(stderr, "checksum %zu\n", sink);
  return 0;
}
