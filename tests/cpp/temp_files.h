// A scratch directory per test, for tests that read real files.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pellomantix::testing {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pellomantix-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The path of `name` inside the directory (the file need not exist).
  std::string path(const std::string& name) const { return (path_ / name).string(); }

  // Writes `content` to `name` and returns its path.
  std::string write(const std::string& name, const std::string& content) const {
    const std::string full = path(name);
    std::ofstream out(full, std::ios::binary);
    out << content;
    if (!out) ADD_FAILURE() << "cannot write " << full;
    return full;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace pellomantix::testing
