// Engine-only throughput: chunk_text with each strategy, and ICU's sentence
// boundaries alone, over one UTF-8 file. Prints one "name MB/s" line per measure.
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

#include "chunker/chunker.h"
#include "chunker/tokens.h"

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

std::size_t chunk_count(const std::string& text, const char* strategy) {
  auto result = pellomantix::chunk_text(text, 256, 0, strategy);
  if (!result.ok()) std::abort();
  return result.value().size();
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
  std::fprintf(stderr, "checksum %zu\n", sink);
  return 0;
}
