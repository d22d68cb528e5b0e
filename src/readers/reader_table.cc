/*
 * Finds an extension's reader by scanning a small constant table whose rows point at three shared
 * reader instances; extensions that mean the same format share one.
 */
#include "readers/reader_table.h"

#include <algorithm>
#include <iterator>

#include "readers/html.h"
#include "readers/markdown.h"
#include "readers/text.h"

namespace pellomantix {
namespace {

const TextReader kTextReader;
const MarkdownReader kMarkdownReader;
const HtmlReader kHtmlReader;

struct ReaderEntry {
  std::string_view extension;
  const Reader* reader;
};

// One line per extension.
const ReaderEntry kReaderTable[] = {
    {"txt", &kTextReader}, {"md", &kMarkdownReader}, {"markdown", &kMarkdownReader},
    {"htm", &kHtmlReader}, {"html", &kHtmlReader},
};

}  // namespace

// The match is exact, so "md" finds the Markdown reader while "MD" and ".md" give null.
const Reader* reader_for_extension(std::string_view extension) {
  const auto entry = std::find_if(std::begin(kReaderTable), std::end(kReaderTable),
                                  [&](const ReaderEntry& e) { return e.extension == extension; });
  return entry == std::end(kReaderTable) ? nullptr : entry->reader;
}

}  // namespace pellomantix
