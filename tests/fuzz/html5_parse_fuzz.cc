// libFuzzer target: the parser and the reader must accept any bytes without
// crashing, and every document must have its one root element.
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//     tests/fuzz/html5_parse_fuzz.cc src/html5/*.cc src/readers/html.cc -o html5_fuzz
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html5/parser.h"
#include "readers/html.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  pellomantix::html5::Document doc = pellomantix::html5::parse(input);
  if (doc.first_element_child(pellomantix::html5::Document::document_node()) ==
      pellomantix::html5::kNoNode) {
    std::abort();
  }
  (void)pellomantix::HtmlReader().read(input);
  return 0;
}
