/*
 * Scratch directories and whole-file helpers for tests: each TempDir makes an empty directory
 * under the system temp path and removes it with everything inside when destroyed.
 */
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velto::testing {

class TempDir {
 public:
  TempDir() {
    // The pid keeps concurrent test processes apart, and the counter keeps several TempDirs in one
    // process apart.
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("velto-md-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Clears anything left by an earlier run that had the same pid and counter, so the directory
    // always starts empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& s) const { return path_ / s; }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
  // The temporary stream is flushed and closed at the end of this statement.
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace velto::testing
