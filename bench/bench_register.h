// A full-size generated register in a private temporary folder, written once
// per benchmark run and removed at exit.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "article.h"
#include "register_generator.h"

namespace vesko::bench {

// Creates a private folder, generates the register in memory and writes it there, all in the
// constructor, so a constructed object already has its path and size. The object owns the folder:
// paths taken from it hold only while it lives.
class RegisterFile {
 public:
  explicit RegisterFile(std::size_t articles = kMaxArticles) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesko-bench-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so pattern holds the real folder name only
    // after this call.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    path_ = (folder_ / "BENCH.FRM").string();
    std::string bytes = demo::GenerateRegister(articles);
    size_ = bytes.size();
    std::ofstream out(path_, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~RegisterFile() {
    // The error_code overload reports failure without throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  RegisterFile(const RegisterFile&) = delete;
  RegisterFile& operator=(const RegisterFile&) = delete;

  const std::string& path() const { return path_; }
  const std::filesystem::path& folder() const { return folder_; }
  std::size_t size() const { return size_; }

 private:
  std::filesystem::path folder_;
  std::string path_;
  std::size_t size_ = 0;
};

}  // namespace vesko::bench
