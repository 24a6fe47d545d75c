// Pieces both fuzz targets share: an in-memory lengths file with a real path, and the
// comparison with the reference that aborts (so libFuzzer keeps the input) on a mismatch.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/FileKind.h"
#include "core/files/SignalList.h"
#include "reference.h"

// A board is told by its start and read by its own reader, fuzzed on its own
// (eagle_fuzz); the lengths rules, and so the reference, hold for every other file. The
// choice as the reader makes it: the head first, the whole file when the head cannot tell.
inline bool looksLikeBoard(const unsigned char* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::optional<FileKind> kind = fileKind(all.substr(0, sniffBytes), size < sniffBytes);
  if (!kind) kind = fileKind(all, true);
  return *kind != FileKind::lengths;
}

// A memfd is a regular file to fstat, so the reader takes it like a file on disk, without
// a disk write per input. Reopening it through /proc gives the reader its own offset.
class MemFile {
 public:
  MemFile() : fd_(memfd_create("fuzz.lengths", 0)) {
    if (fd_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  void set(const unsigned char* data, size_t size) {
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) {
      std::perror("memfd write");
      std::abort();
    }
  }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline void printBytes(const char* what, const std::string& s) {
  std::fprintf(stderr, "%s (%zu bytes): \"", what, s.size());
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02x", c);
  }
  std::fputs("\"\n", stderr);
}

// Aborts with both sides printed unless signalList holds exactly the expected records.
inline void expectList(const std::vector<RefRecord>& want, const char* context) {
  bool same = signalList.size() == want.size();
  for (size_t i = 0; same && i < want.size(); ++i)
    same = signalList[i].name == want[i].name && sameBits(signalList[i].length, want[i].length);
  if (same) return;
  std::fprintf(stderr, "%s: signalList has %zu records, the reference %zu\n", context,
               signalList.size(), want.size());
  for (size_t i = 0; i < signalList.size() || i < want.size(); ++i) {
    if (i < signalList.size() && i < want.size() && signalList[i].name == want[i].name &&
        sameBits(signalList[i].length, want[i].length))
      continue;
    std::fprintf(stderr, "first difference at record %zu\n", i);
    if (i < signalList.size()) {
      printBytes("  program name", signalList[i].name);
      std::fprintf(stderr, "  program length %a\n", static_cast<double>(signalList[i].length));
    }
    if (i < want.size()) {
      printBytes("  reference name", want[i].name);
      std::fprintf(stderr, "  reference length %a\n", static_cast<double>(want[i].length));
    }
    break;
  }
  std::abort();
}

#define FUZZ_CHECK(cond, ...)                            \
  do {                                                   \
    if (!(cond)) {                                       \
      std::fprintf(stderr, "check failed: %s: ", #cond); \
      std::fprintf(stderr, __VA_ARGS__);                 \
      std::fputc('\n', stderr);                          \
      std::abort();                                      \
    }                                                    \
  } while (0)
