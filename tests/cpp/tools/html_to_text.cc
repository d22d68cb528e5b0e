// Test driver: prints what HtmlReader makes of a file, for the differential test
// against html5lib. Usage: html_to_text FILE
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "readers/html.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: html_to_text FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 2;
  }
  std::ostringstream content;
  content << in.rdbuf();
  auto result = pellomantix::HtmlReader().read(content.str());
  if (!result.ok()) {
    std::cerr << result.error().message << "\n";
    return 1;
  }
  std::cout << *result.value();
  return 0;
}
