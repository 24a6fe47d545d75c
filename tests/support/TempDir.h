// A scratch directory for tests and benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// A scratch directory removed with its contents when it goes.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/netspan-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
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
