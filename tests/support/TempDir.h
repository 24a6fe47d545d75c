// Helpers shared by the tests: scratch files and fixture paths.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

// A scratch directory removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/netspan-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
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

// The real boards' lengths files shipped with the tests.
inline std::string boardFile(const std::string& name) {
  return std::string(NETSPAN_FIXTURES_DIR) + "/boards/" + name + ".lengths";
}
