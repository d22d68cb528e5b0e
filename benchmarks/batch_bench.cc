// The native file batch alone: run_file_batch with chunk_file ("fixed", no
// overlap, under "raise") over a list of files on a pool of a given size,
// without Python. Prints "name value" lines: the byte count of the files, the
// chunk count, the best and median wall time of the runs after a first one
// that warms the page cache and the pool, and the median processor time of the
// whole process per run (all threads, user and system): its ratio to the wall
// time is how many threads were busy. Then, on the calling thread alone, the
// two halves of chunk_file apart, best of the runs: reading every file (open,
// fstat, read to the end, close, UTF-8 check) and converting and chunking every
// text already in memory (reader and chunk_text), and the second half spread
// over as many threads as the pool has, outside the pool. With DUMP, also writes
// every record of that first run so that a script can compare them with
// chunk_files.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "chunker/chunker.h"
#include "python/batch.h"
#include "python/worker_pool.h"
#include "readers/file.h"
#include "readers/file_content.h"
#include "readers/reader_table.h"

namespace {

using namespace pellomantix;
using Clock = std::chrono::steady_clock;

// User and system time of every thread of the process so far, in seconds.
double processor_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<std::string> read_lines(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::size_t total_bytes(const std::vector<std::string>& paths) {
  std::size_t bytes = 0;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    bytes += static_cast<std::size_t>(in.tellg());
  }
  return bytes;
}

// Per record: "FILE INDEX START END LENGTH" and a line feed, then the text and a line feed.
void dump(const char* path, const FileChunksList& files, const std::vector<std::string>& paths) {
  std::FILE* out = std::fopen(path, "wb");
  if (!out) std::abort();
  for (const FileChunks& file : files) {
    const auto number = static_cast<unsigned long long>(file.path - paths.data());
    for (const ChunkRecord& record : file.records) {
      std::fprintf(out, "%llu %llu %llu %llu %zu\n", number,
                   static_cast<unsigned long long>(record.index),
                   static_cast<unsigned long long>(record.start),
                   static_cast<unsigned long long>(record.end), record.text.size());
      std::fwrite(record.text.data(), 1, record.text.size(), out);
      std::fputc('\n', out);
    }
  }
  std::fclose(out);
}

// Best wall time of `runs` calls of `work`, in seconds.
template <class Work>
double best_seconds(int runs, Work&& work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// The files' texts in memory, each with the reader that chunk_file would choose.
struct Texts {
  std::vector<std::string> texts;
  std::vector<const Reader*> readers;
};

Texts read_texts(const std::vector<std::string>& paths) {
  Texts in;
  for (const std::string& path : paths) {
    Result<FileContent> content = read_utf8_file(path);
    const Reader* reader = reader_for_extension(path_extension(path).value_or(""));
    if (!content.ok() || !reader) std::abort();
    in.texts.emplace_back(content.value().bytes());
    in.readers.push_back(reader);
  }
  return in;
}

// Text `i` converted and chunked; the count of its chunks.
std::size_t convert(const Texts& in, std::size_t i, std::uint64_t max_tokens) {
  const ReaderOutput output = in.readers[i]->read(in.texts[i]).value();
  const std::string_view text = output ? std::string_view(*output) : in.texts[i];
  return chunk_text(text, max_tokens, 0, "fixed").value().size();
}

// Converting and chunking every text, spread over `threads` threads that are
// already running and take the texts from a shared counter, in seconds: no
// pool, no file reading, no thread waking up. Its speedup over one thread is
// what the machine itself gives the library's own work at this width.
double spread_seconds(const Texts& in, std::uint64_t max_tokens, std::size_t threads) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> ready{0};
  std::atomic<bool> go{false};
  std::atomic<std::size_t> sink{0};
  std::vector<Clock::time_point> ends(threads);
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // One text first, so that the thread's heap is in use before the clock starts.
      std::size_t chunks = in.texts.empty() ? 0 : convert(in, t % in.texts.size(), max_tokens);
      ++ready;
      // Yielding, so that threads beyond the processors' count cannot hold up the others.
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (std::size_t i; (i = next++) < in.texts.size();) chunks += convert(in, i, max_tokens);
      ends[t] = Clock::now();
      sink += chunks;
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  const auto t0 = Clock::now();
  go.store(true, std::memory_order_release);
  for (std::thread& worker : workers) worker.join();
  if (sink == 0) std::fprintf(stderr, "nothing chunked\n");
  return std::chrono::duration<double>(*std::max_element(ends.begin(), ends.end()) - t0).count();
}

// The two halves of chunk_file on one thread: reading the files, and converting
// and chunking their texts from memory; then the second half spread over
// `threads` threads. The corpus's extensions are lower-case and its files have
// no byte-order mark, so nothing else of chunk_file is left.
void print_halves(const std::vector<std::string>& paths, std::uint64_t max_tokens,
                  std::size_t threads, int runs) {
  const Texts in = read_texts(paths);
  std::size_t sink = 0;
  const double read = best_seconds(runs, [&] {
    for (const std::string& path : paths) sink += read_utf8_file(path).value().size;
  });
  const double one = best_seconds(runs, [&] {
    for (std::size_t i = 0; i < in.texts.size(); ++i) sink += convert(in, i, max_tokens);
  });
  double spread = 1e30;
  for (int i = 0; i < runs; ++i) spread = std::min(spread, spread_seconds(in, max_tokens, threads));
  std::printf("read %.6f\nconvert %.6f\nconvert_spread %.6f\n", read, one, spread);
  if (sink == 0) std::fprintf(stderr, "nothing read\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s MANIFEST MAX_TOKENS THREADS RUNS [DUMP]\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> paths = read_lines(argv[1]);
  const std::uint64_t max_tokens = std::strtoull(argv[2], nullptr, 10);
  const auto threads = static_cast<std::size_t>(std::atoll(argv[3]));
  const int runs = std::max(1, std::atoi(argv[4]));
  WorkerPool pool(threads);
  const FileWork work = [&](const std::string& path) {
    return chunk_file(path, max_tokens, 0, "fixed");
  };
  const auto batch = [&] {
    Result<FileChunksList> files = run_file_batch(pool, paths, OnError::Raise, work);
    if (!files.ok()) {
      std::fprintf(stderr, "%s\n", files.error().message.c_str());
      std::exit(1);
    }
    return std::move(files).value();
  };

  std::size_t chunks = 0;
  {
    const FileChunksList first = batch();
    for (const FileChunks& file : first) chunks += file.records.size();
    if (argc > 5) dump(argv[5], first, paths);
  }
  std::vector<double> seconds;
  std::vector<double> busy;
  for (int i = 0; i < runs; ++i) {
    const double cpu0 = processor_seconds();
    const auto t0 = Clock::now();
    FileChunksList files = batch();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    busy.push_back(processor_seconds() - cpu0);
  }
  std::sort(seconds.begin(), seconds.end());
  std::sort(busy.begin(), busy.end());
  std::printf("bytes %zu\nchunks %zu\nbest %.6f\nmedian %.6f\ncpu %.6f\n", total_bytes(paths),
              chunks, seconds.front(), seconds[seconds.size() / 2], busy[busy.size() / 2]);
  print_halves(paths, max_tokens, threads, runs);
  return 0;
}
