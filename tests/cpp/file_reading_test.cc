/*
 * Exercises the path from a file name to chunks: finding the extension, choosing a reader, reading
 * and validating the bytes, converting them and chunking the result. Real files, links, a FIFO and
 * a socket are made in scratch directories, and a few tests read files the Linux kernel provides.
 * The error tests also fix the order of the stages: the extension is judged before the file is
 * opened, and chunking arguments after it was read. The UTF-8 validator and the replacement of
 * ill-formed bytes in messages have tables of their own. Tests that depend on the platform or on
 * privileges skip themselves where the conditions are not met.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "readers/file.h"
#include "readers/file_content.h"
#include "readers/html.h"
#include "readers/markdown.h"
#include "readers/reader_table.h"
#include "readers/text.h"
#include "temp_files.h"
#include "test_text.h"

namespace pellomantix {
namespace {

using testing::ScratchDirectory;
using testing::utf8;

// The common end of each unsupported-extension message; the extensions appear in this exact order.
const std::string kSupported = "; supported: .txt, .md, .markdown, .html, .htm";
// The UTF-8 encoding of U+FEFF, the byte-order mark.
const std::string kBom = "\xEF\xBB\xBF";
// The Kelvin sign lower-cases to an ASCII k under Unicode rules, so it tells Unicode lower-casing
// from ASCII-only lower-casing.
const std::string kKelvin = utf8(0x212A);

// The record texts of a chunked file, or the error message prefixed by "error: ".
std::vector<std::string> chunk_texts(const std::string& path, std::uint64_t max_tokens = 100) {
  Result<ChunkRecords> result = chunk_file(path, max_tokens, 0, "fixed");
  if (!result.ok()) return {"error: " + result.error().message};
  std::vector<std::string> texts;
  for (const ChunkRecord& record : result.value()) texts.push_back(record.text);
  return texts;
}

// Budget 10 and overlap 0 are valid, so a failure here comes from the path, the file or the
// strategy.
ChunkError chunk_error(const std::string& path, std::string_view strategy = "fixed") {
  Result<ChunkRecords> result = chunk_file(path, 10, 0, strategy);
  EXPECT_FALSE(result.ok()) << path;
  // An unexpected success gives a default error, so the caller can go on to its own comparisons
  // without reading an error that does not exist.
  return result.ok() ? ChunkError{} : result.error();
}

TEST(PathExtension, Table) {
  struct Case {
    std::string path;
    std::optional<std::string> extension;
  };
  // The extension follows the last dot of the final path component, and trailing slashes and "/."
  // parts are ignored. An empty extension differs from none: "name." ends in a dot, while ".md"
  // has nothing before its dot. "..md" does have an extension, since a dot precedes the last one.
  // Ill-formed UTF-8 matters only inside the extension itself, so "bad\xFF.dir/n\xFE.md" still
  // gives "md".
  const std::vector<Case> cases = {
      {"notes.txt", "txt"},
      {"a/b/notes.txt", "txt"},
      {"/abs/notes.txt", "txt"},
      {"README.MD", "MD"},
      {"archive.tar.md", "md"},
      {"..md", "md"},
      {"notes.md/", "md"},
      {"notes.md/.", "md"},
      {"notes.md//./", "md"},
      {"name.", ""},
      {"...", ""},
      {".md", std::nullopt},
      {".profile", std::nullopt},
      {"dir/.md", std::nullopt},
      {"docs.old/readme", std::nullopt},
      {"dir/..", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"", std::nullopt},
      {"x.d" + utf8(0xE9), "d" + utf8(0xE9)},
      {"x.md\xFF", std::nullopt},
      {"x.\xC0\x80", std::nullopt},
      {"bad\xFF.dir/n\xFE.md", "md"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> got = path_extension(c.path);
    EXPECT_EQ(got.has_value(), c.extension.has_value()) << "'" << c.path << "'";
    // Both sides are dereferenced only when present; a difference in presence was already reported
    // above.
    if (got && c.extension) {
      EXPECT_EQ(*got, *c.extension) << "'" << c.path << "'";
    }
  }
}

TEST(ReaderTable, LowerCasedKeysOnly) {
  // The cast gives null both when no reader is found and when the reader has another type, so one
  // check covers both.
  EXPECT_NE(dynamic_cast<const TextReader*>(reader_for_extension("txt")), nullptr);
  EXPECT_NE(dynamic_cast<const MarkdownReader*>(reader_for_extension("md")), nullptr);
  EXPECT_NE(dynamic_cast<const MarkdownReader*>(reader_for_extension("markdown")), nullptr);
  EXPECT_NE(dynamic_cast<const HtmlReader*>(reader_for_extension("htm")), nullptr);
  EXPECT_NE(dynamic_cast<const HtmlReader*>(reader_for_extension("html")), nullptr);
  // The lookup does no lower-casing of its own, so callers must pass the key lower-cased and
  // without its dot. Beginnings of known keys, such as "mark" and "ht", must not match.
  for (std::string_view none :
       {"", "TXT", "Md", "txt ", ".txt", "text", "mark", "pdf", "HTML", "xhtml", "ht"}) {
    EXPECT_EQ(reader_for_extension(none), nullptr) << "'" << none << "'";
  }
}

TEST(TextReader, GivesItsInputBack) {
  const Result<ReaderOutput> out = TextReader().read("**a** [b](c)");
  ASSERT_TRUE(out.ok());
  // An empty optional inside a successful result means the reader made no new text and the input
  // stands as it is.
  EXPECT_FALSE(out.value().has_value());
}

// The extension picks the reader in any letter case: Markdown removes the
// markers, plain text keeps them.
TEST(ChunkFile, ReaderChoiceIgnoresLetterCase) {
  const ScratchDirectory dir;
  // The two readers give different text for this source, so the result shows which one ran.
  const std::string source = "**bold** [link](target)";
  struct Case {
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"notes.txt", source},
      {"notes.TXT", source},
      {"notes.tXt", source},
      {"notes.md", "bold link"},
      {"notes.Md", "bold link"},
      {"notes.MARKDOWN", "bold link"},
      {"notes.MAR" + kKelvin + "DOWN", "bold link"},
      {"notes.mar" + kKelvin + "down", "bold link"},
      {"..md", "bold link"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> texts = chunk_texts(dir.write(c.name, source));
    std::string joined;
    // Chunks are joined by single spaces, so the comparison does not depend on how many chunks the
    // text gave.
    for (const std::string& t : texts) joined += (joined.empty() ? "" : " ") + t;
    EXPECT_EQ(joined, c.expected) << c.name;
  }
}

TEST(ChunkFile, HtmlExtensionsInAnyCase) {
  const ScratchDirectory dir;
  for (const std::string name : {"page.html", "page.HTML", "page.Htm", "page.htm"}) {
    // The result has neither tags nor the run-together "ab", so it shows that the HTML reader ran.
    const std::vector<std::string> texts = chunk_texts(dir.write(name, "<p>a<b>b</b></p>"));
    EXPECT_EQ(texts, (std::vector<std::string>{"a b"})) << name;
  }
}

TEST(ChunkFile, ExtensionErrors) {
  struct Case {
    std::string path;
    std::string message;
  };
  const std::string fffd = utf8(0xFFFD);
  // None of these files needs to exist. Messages quote the path with ill-formed bytes replaced,
  // but keep the extension's letter case, as in ".PDF". An empty extension shows as a bare dot,
  // and one of 5000 characters is quoted in full. Each truncated sequence in the fifth case
  // becomes a single U+FFFD.
  const std::vector<Case> cases = {
      {"", "file '' has no recognizable extension"},
      {".md", "file '.md' has no recognizable extension"},
      {"docs.old/readme", "file 'docs.old/readme' has no recognizable extension"},
      {"x.md\xFF", "file 'x.md" + fffd + "' has no recognizable extension"},
      {"a\xE2\x82/x.t\xF0\x9F\x98",
       "file 'a" + fffd + "/x.t" + fffd + "' has no recognizable extension"},
      {"name.", "unsupported file extension '.' for 'name.'" + kSupported},
      {"...", "unsupported file extension '.' for '...'" + kSupported},
      {"report.PDF", "unsupported file extension '.PDF' for 'report.PDF'" + kSupported},
      {"dir\xFF/a." + kKelvin, "unsupported file extension '." + kKelvin + "' for 'dir" + fffd +
                                   "/a." + kKelvin + "'" + kSupported},
      // U+0130 lower-cases to "i" and a combining dot, so this is not "txt".
      {"a.T" + utf8(0x130) + "T", "unsupported file extension '.T" + utf8(0x130) + "T' for 'a.T" +
                                      utf8(0x130) + "T'" + kSupported},
      {"a." + std::string(5000, 'x'), "unsupported file extension '." + std::string(5000, 'x') +
                                          "' for 'a." + std::string(5000, 'x') + "'" + kSupported},
  };
  for (const Case& c : cases) {
    const ChunkError error = chunk_error(c.path);
    EXPECT_EQ(error.kind, ChunkErrorKind::Value) << c.path;
    EXPECT_EQ(error.message, c.message) << c.path;
  }
}

// The extension is tested before the file is touched.
TEST(ChunkFile, MissingFileWithUnsupportedExtensionReportsTheExtension) {
  const ScratchDirectory dir;
  const std::string path = dir.path("gone.pdf");
  EXPECT_EQ(chunk_error(path).message,
            "unsupported file extension '.pdf' for '" + path + "'" + kSupported);
}

TEST(DescribeOsError, PlatformTextThenNumber) {
  // The expected text is built from strerror and the constant, so the test does not depend on the
  // platform's wording or numbering.
  EXPECT_EQ(describe_os_error(ENOENT),
            std::string(std::strerror(ENOENT)) + " (os error " + std::to_string(ENOENT) + ")");
  EXPECT_EQ(describe_os_error(EISDIR),
            std::string(std::strerror(EISDIR)) + " (os error " + std::to_string(EISDIR) + ")");
}

TEST(ChunkFile, ReadFailures) {
  const ScratchDirectory dir;
  const std::string file = dir.write("notes.md", "text");
  // A directory with a supported extension gets past the extension check, so the failure comes
  // from reading it.
  std::filesystem::create_directory(dir.path("folder.txt"));
  struct Case {
    std::string path;
    std::string cause;
  };
  // The trailing slash in the third case does not hide the extension "md", so the path reaches the
  // system, which refuses it because a regular file is not a directory. The strings with a NUL are
  // built with explicit lengths, 6 and 7, because a plain C string would end at the NUL. The path
  // in the message keeps that byte.
  const std::vector<Case> cases = {
      {dir.path("gone.txt"), describe_os_error(ENOENT)},
      {dir.path("folder.txt"), describe_os_error(EISDIR)},
      {file + "/", describe_os_error(ENOTDIR)},
      {dir.path("bad") + std::string("\0x.txt", 6), "file name contained an unexpected NUL byte"},
      {std::string("a\0b.txt", 7), "file name contained an unexpected NUL byte"},
  };
  for (const Case& c : cases) {
    const ChunkError error = chunk_error(c.path);
    EXPECT_EQ(error.kind, ChunkErrorKind::Os) << c.path;
    EXPECT_EQ(error.message, "failed to read '" + c.path + "': " + c.cause) << c.path;
  }
  // Comparing two truth values lets this hold also on a platform where ENOENT has another number.
  EXPECT_EQ(describe_os_error(ENOENT).ends_with(" (os error 2)"), ENOENT == 2);
}

TEST(ChunkFile, NoPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  const ScratchDirectory dir;
  const std::string path = dir.write("secret.txt", "text");
  // Mode 0 takes the read permission from the owner as well, so the open fails with EACCES.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  EXPECT_EQ(chunk_error(path).message,
            "failed to read '" + path + "': " + describe_os_error(EACCES));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers through predefined macros.
#define PELLOMANTIX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang answers through __has_feature. The query has its own nested condition because a compiler
// without that operator could not parse it in the line above.
#define PELLOMANTIX_SANITIZED 1
#endif
#endif

// A sparse file far larger than any memory: its buffer cannot be had.
TEST(ChunkFile, ContentTooLargeForMemory) {
#if defined(PELLOMANTIX_SANITIZED) || !defined(__linux__)
  GTEST_SKIP() << "needs an allocator that returns null and Linux overcommit rules";
#else
  std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
  // If the file cannot be opened, the extraction leaves mode at -1 and the test goes on.
  int mode = -1;
  overcommit >> mode;
  if (mode == 1) GTEST_SKIP() << "overcommit_memory=1 grants any allocation";
  const ScratchDirectory dir;
  const std::string path = dir.write("huge.txt", "");
  // 15 shifted left by 40 is 15 TiB. Truncating upwards sets the size without storing data, so the
  // file takes almost no disk space. A file system that refuses the size skips the test.
  if (::truncate(path.c_str(), off_t{15} << 40) != 0) GTEST_SKIP() << "no 15 TiB sparse file";
  EXPECT_EQ(chunk_error(path).message, "failed to read '" + path + "': out of memory");
#endif
}

TEST(IsValidUtf8, Table) {
  struct Case {
    std::string bytes;
    bool valid;
    const char* what;
  };
  // Long enough to put a sequence behind a run that can be checked in whole words.
  const std::string ascii40(40, 'a');
  // The invalid cases sit just past the limits of the encoding. For example, E0 9F BF would decode
  // to U+07FF, which fits in two bytes, and F4 90 80 80 to U+110000, one past the maximum. The
  // valid cases cover the nearest values on the permitted side.
  const std::vector<Case> cases = {
      {"", true, "empty"},
      {ascii40, true, "ASCII past the word-at-a-time block"},
      {"h" + utf8(0xE9) + utf8(0x20AC) + utf8(0x1F600), true, "2, 3 and 4 bytes"},
      {"\xF0\x9F\x98\x80", true, "valid 4-byte at the very end"},
      {utf8(0x7F) + utf8(0x80) + utf8(0x7FF) + utf8(0x800) + utf8(0xFFFF) + utf8(0x10000), true,
       "length boundaries"},
      {utf8(0xD7FF) + utf8(0xE000) + utf8(0x10FFFF), true, "around surrogates and the maximum"},
      {"\xC0\x80", false, "overlong 2-byte NUL"},
      {"\xC1\xBF", false, "overlong 2-byte"},
      {"\xE0\x80\x80", false, "overlong 3-byte"},
      {"\xE0\x9F\xBF", false, "overlong 3-byte, highest"},
      {"\xF0\x80\x80\x80", false, "overlong 4-byte"},
      {"\xF0\x8F\xBF\xBF", false, "overlong 4-byte, highest"},
      {"\xED\xA0\x80", false, "surrogate U+D800"},
      {"\xED\xBF\xBF", false, "surrogate U+DFFF"},
      {"\xF4\x90\x80\x80", false, "U+110000"},
      {"\xF5\x80\x80\x80", false, "lead F5"},
      {"\xFF", false, "byte FF"},
      {"\x80", false, "lone continuation"},
      {"\xC2\x80\x80", false, "one continuation too many"},
      {"\xC2\xC2\x80", false, "a lead byte, then another"},
      {"\xF1\x80\x80\xC0", false, "4-byte cut by a lead byte"},
      {"\xF8\x88\x80\x80\x80", false, "lead F8"},
      {"a\xE2\x82", false, "3-byte truncated at the end"},
      {"a\xF0\x9F\x98", false, "4-byte truncated at the end"},
      {"\xC3", false, "2-byte truncated at the end"},
      {"\xE2\x82x", false, "3-byte cut by ASCII"},
      {ascii40 + "\xC3", false, "truncated after a long ASCII run"},
      {std::string(31, 'a') + "\x80" + ascii40, false, "bad byte inside the first block"},
      {ascii40 + utf8(0xE9) + ascii40 + "\xED\xA0\x80" + ascii40, false, "surrogate deep inside"},
  };
  // Every form of the check, with each case at every offset around the vector
  // forms' 32- and 64-byte steps (so that it crosses a step's edge or ends the
  // text), followed by nothing, by one ASCII byte and by a whole step of them:
  // ASCII around a sequence never changes whether it is well-formed.
  const std::vector<std::string> tails = {"", "a", std::string(64, 'b')};
  // Each form is called directly, so those that is_valid_utf8 might not choose on this processor
  // are tested too.
  for (const detail::Utf8Check check : detail::runnable_utf8_checks()) {
    for (const Case& c : cases) {
      // Offsets up to 70 move each case across the edges at 32 and 64. A four-byte character at
      // offset 62, for instance, has two bytes on each side of the second edge.
      for (std::size_t offset = 0; offset <= 70; ++offset) {
        for (const std::string& tail : tails) {
          ASSERT_EQ(check(std::string(offset, 'a') + c.bytes + tail), c.valid)
              << c.what << ", offset " << offset << ", tail " << tail.size();
        }
      }
    }
  }
  // The public function must agree with the same table.
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.what;
}

// One U+FFFD per maximal subpart, as in the Unicode standard's own example.
TEST(ReplaceInvalidUtf8, MaximalSubparts) {
  const std::string r = utf8(0xFFFD);
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // A sequence cut short counts once: E2 82 before another E2 gives one mark, and the complete
  // character after it survives. Bytes that cannot begin a valid sequence together count singly:
  // A0 may not follow ED, so ED A0 80 gives three marks.
  const std::vector<Case> cases = {
      {"plain/" + utf8(0xE9) + ".txt", "plain/" + utf8(0xE9) + ".txt"},
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
      {"\xC0\xAF", r + r},
      {"\xE0\x80\xAF", r + r + r},
      {"\xED\xA0\x80", r + r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\xF0\x9F\x98", r},
      {"\xF0\x9F\x98x", r + "x"},
      {"\xE2\x82\xE2\x82\xAC", r + utf8(0x20AC)},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_invalid_utf8(c.bytes), c.shown);
}

TEST(ChunkFile, InvalidUtf8FailsTheRead) {
  const ScratchDirectory dir;
  // The bad bytes come at the end of a short text, after 5000 good ones, alone, and as the first
  // two bytes of a byte-order mark. An incomplete mark is not dropped but fails like other
  // ill-formed text.
  for (const std::string& content :
       {std::string("ok\xC0\x80"), std::string(5000, 'a') + "\xED\xA0\x80", std::string("\xFF"),
        std::string("\xEF\xBB")}) {
    const std::string path = dir.write("bad.txt", content);
    const ChunkError error = chunk_error(path);
    EXPECT_EQ(error.kind, ChunkErrorKind::Os);
    EXPECT_EQ(error.message, "failed to read '" + path + "': stream did not contain valid UTF-8");
  }
}

// Offsets count characters of the text behind one dropped byte-order mark.
TEST(ChunkFile, ByteOrderMark) {
  const ScratchDirectory dir;
  struct Case {
    std::string content;
    ChunkRecords records;
  };
  // The same three bytes as kBom, used where the mark is expected to stay in the text as a
  // character.
  const std::string feff = utf8(0xFEFF);
  // Only one mark at the very start is dropped. In the fourth case the second mark remains and
  // counts as a character, so the chunk covers 0 to 2. In the fifth the mark is in the middle and
  // belongs to the token, which covers 2 to 4.
  const std::vector<Case> cases = {
      {"", {}},
      {kBom, {}},
      {kBom + "h" + utf8(0xE9) + " x", {{"h" + utf8(0xE9), 0, 2, 0}, {"x", 3, 4, 1}}},
      {kBom + kBom + "a", {{feff + "a", 0, 2, 0}}},
      {"a " + kBom + "b", {{"a", 0, 1, 0}, {kBom + "b", 2, 4, 1}}},
      {kBom + " \n", {}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write("bom.txt", c.content);
    // A budget of one token gives each token its own record, which exposes every offset.
    Result<ChunkRecords> result = chunk_file(path, 1, 0, "fixed");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value(), c.records);
  }
}

TEST(ChunkFile, MarkdownOffsetsCountTheConvertedText) {
  const ScratchDirectory dir;
  const std::string path = dir.write("a.md", kBom + "# T" + utf8(0xE9) + "\n**b** [c](d)\n");
  Result<ChunkRecords> result = chunk_file(path, 2, 0, "fixed");
  ASSERT_TRUE(result.ok()) << result.error().message;
  // The converted text is T, é, a line feed, b, a space and c. The first two tokens end after b at
  // 4, and c covers 5 to 6. Neither the mark nor the Markdown signs count.
  const ChunkRecords expected = {{"T" + utf8(0xE9) + "\nb", 0, 4, 0}, {"c", 5, 6, 1}};
  EXPECT_EQ(result.value(), expected);
}

// The engine's own errors come only once the file was read and converted.
TEST(ChunkFile, EngineErrorsComeAfterTheRead) {
  const ScratchDirectory dir;
  const std::string readable = dir.write("a.txt", "words here");
  // The same bad strategy is used twice: the readable file reports the strategy, while the missing
  // one reports the read failure that comes first.
  EXPECT_EQ(chunk_error(readable, "Fixed").message,
            "unknown strategy 'Fixed'; supported strategies are 'fixed' and 'sentence'");
  const std::string missing = dir.path("b.txt");
  EXPECT_EQ(chunk_error(missing, "Fixed").message,
            "failed to read '" + missing + "': " + describe_os_error(ENOENT));
  Result<ChunkRecords> zero = chunk_file(readable, 0, 0, "fixed");
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().message, "max_tokens must be greater than 0");
  // Valid arguments on the same file succeed, which shows that the failures above came from the
  // arguments.
  Result<ChunkRecords> sentences = chunk_file(readable, 5, 1, "sentence");
  ASSERT_TRUE(sentences.ok());
  ASSERT_EQ(sentences.value().size(), 1u);
  EXPECT_EQ(sentences.value()[0].text, "words here");
}

// Growth past the size the system reported: a file larger than the first
// buffer, and one whose size is not reported at all (/proc reports 0).
TEST(ChunkFile, ReadsWholeFiles) {
  const ScratchDirectory dir;
  std::string big;
  // The words add up to 688,890 bytes, counting one space after each.
  for (int i = 0; i < 100000; ++i) big += "w" + std::to_string(i) + " ";
  // The budget exceeds the 100,000 tokens, so the whole file comes back as one chunk.
  const std::vector<std::string> texts = chunk_texts(dir.write("big.txt", big), 1000000);
  ASSERT_EQ(texts.size(), 1u);
  // The fixed strategy trims the last space, so it is added back before comparing.
  EXPECT_EQ(texts[0] + " ", big);

  // Fixed content of several pages, read under a supported extension.
  const std::string unsized = "/proc/crypto";
  std::ifstream in(unsized, std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(in), {}};
  // Two pages of 4096 bytes are the least that makes the buffer grow repeatedly; a shorter file
  // would prove little.
  if (content.size() <= 2 * 4096) GTEST_SKIP() << unsized << " is missing or short here";
  const std::string link = dir.path("crypto.txt");
  std::filesystem::create_symlink(unsized, link);
  Result<FileContent> read = read_utf8_file(link);
  ASSERT_TRUE(read.ok()) << read.error().message;
  // The content read through the standard stream serves as the reference.
  EXPECT_EQ(read.value().bytes(), content);
}

// Every byte and nothing more, whatever the size: around the smallest buffer
// and the one byte more than the reported size, and a file of none.
TEST(ReadUtf8File, ReadsEveryByteAtAnySize) {
  const ScratchDirectory dir;
  for (const std::size_t size : {0, 1, 4095, 4096, 4097, 8191, 8192, 8193, 12289}) {
    std::string content(size, ' ');
    // The letters repeat every 23 bytes, and 4096 leaves remainder 2 when divided by 23. Blocks of
    // 4096 bytes therefore start at different letters, and one that is lost, repeated or misplaced
    // changes the comparison.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
    const Result<FileContent> read = read_utf8_file(dir.write("sized.txt", content));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value().bytes(), content) << size;
  }
}

// A file that reports more than it holds (sysfs reports a page) ends where its
// reads end.
TEST(ReadUtf8File, SizeReportedAboveTheContent) {
  const std::string path = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat info;
  std::ifstream in(path, std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(in), {}};
  // The stat call comes first, so info is read only after it was filled in. The test goes on only
  // if the reported size is larger than the content.
  if (::stat(path.c_str(), &info) != 0 || content.empty() ||
      static_cast<std::size_t>(info.st_size) <= content.size()) {
    GTEST_SKIP() << path << " is missing or reports its true size here";
  }
  const Result<FileContent> read = read_utf8_file(path);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read.value().bytes(), content);
}

// Opening never waits, and nothing but a regular file is read: a FIFO (with no
// writer) or a device fails, also behind a symlink; a socket cannot be opened.
TEST(ChunkFile, OnlyRegularFilesAreRead) {
  const ScratchDirectory dir;
  const std::string fifo = dir.path("fifo.txt");
  // An open that waited for a writer would hang here, since no process opens the other end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.path("zero.md");
  // Reading this device would never reach an end, so it must be refused before its content is
  // read.
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string null = dir.path("null.html");
  // This device reads as empty, so without a check of the file type it would pass for an empty
  // document.
  std::filesystem::create_symlink("/dev/null", null);
  const std::string socket_path = dir.path("socket.txt");
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves room for the terminating NUL. The address was zeroed above, and copy adds
  // no NUL itself.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  // Binding creates the socket's entry in the file system, which is all the test needs; no
  // connection is made.
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string regular = dir.write("regular.txt", "a b");
  const std::string linked = dir.path("linked.txt");
  // The counterpart to the links above: a link to a regular file is followed and read.
  std::filesystem::create_symlink(regular, linked);

  const std::vector<std::pair<std::string, std::string>> failing = {
      {fifo, "not a regular file"},
      {zero, "not a regular file"},
      {null, "not a regular file"},
      {socket_path, describe_os_error(ENXIO)},
  };
  for (const auto& [path, cause] : failing) {
    // chunk_texts puts "error: " before the message, so a file read by mistake cannot look like
    // the expected failure.
    EXPECT_EQ(chunk_texts(path),
              std::vector<std::string>{"error: failed to read '" + path + "': " + cause});
  }
  EXPECT_EQ(chunk_texts(linked), std::vector<std::string>{"a b"});
  ::close(listening);
}

}  // namespace
}  // namespace pellomantix
