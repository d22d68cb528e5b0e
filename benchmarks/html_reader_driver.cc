// Benchmark driver for HtmlReader: reads every file named on the command line
// into memory, then converts them all REPEAT times and prints
// "<bytes> <best seconds> <output bytes> <peak resident KiB>". Built by
// html_reader_bench.py.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "readers/html.h"

// VmHWM of this process image (unlike the rusage maximum, it does not carry
// over the parent's size across fork and exec).
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: html_reader_driver REPEAT FILE...\n");
    return 2;
  }
  int repeat = std::atoi(argv[1]);
  std::vector<std::string> docs;
  std::size_t bytes = 0;
  for (int i = 2; i < argc; ++i) {
    // Read in one piece of the file's size: a growing buffer would leave
    // freed heap pages in the peak that the conversion is measured by.
    std::ifstream in(argv[i], std::ios::binary | std::ios::ate);
    std::string& d = docs.emplace_back(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(d.data(), static_cast<std::streamsize>(d.size()));
    bytes += d.size();
  }
  pellomantix::HtmlReader reader;
  double best = 1e300;
  std::size_t out_bytes = 0;
  for (int r = 0; r < repeat; ++r) {
    out_bytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string& d : docs) {
      auto result = reader.read(d);
      out_bytes += result.value()->size();
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  std::printf("%zu %.6f %zu %ld\n", bytes, best, out_bytes, peak_resident_kib());
  return 0;
}
