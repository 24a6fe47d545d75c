// A scratch directory for tests and benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#ifdef _WIN32
#include <filesystem>
#include <random>
#endif

// A scratch directory removed with its contents when it goes.
class TempDir {
 public:
#ifdef _WIN32
  // Windows has neither mkdtemp nor rm: the same with std::filesystem, in the user's temp.
  TempDir() {
    namespace fs = std::filesystem;
    std::random_device random;
    for (;;) {
      const fs::path dir = fs::temp_directory_path() / ("netspan-test-" + std::to_string(random()));
      std::error_code error;
      if (fs::create_directory(dir, error)) {
        path_ = dir.generic_string();
        break;
      }
      if (error) {
        std::perror("create_directory");
        std::abort();
      }
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
#else
  TempDir() {
    char pattern[] = "/tmp/netspan-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
#endif
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes content to name (binary, exact bytes) and returns its path.
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << content;
    return file(name);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
