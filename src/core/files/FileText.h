// A whole file in memory at once, for readers that take all of a file or none of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/files/Platform.h"

// The bytes of one regular file. Large files go into memory advised for huge pages:
// filling 80 MB of fresh 4 kB pages costs more than reading and parsing them.
class FileText {
 public:
  FileText() = default;
  ~FileText();
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;

  // Replaces the text with the file's bytes. False, and empty, when path is not a regular
  // file that can be read (so FIFOs and devices never block or stream forever).
  bool read(const std::string& path);
  // The same from a file already open (read from its start, its offset left alone), so a
  // caller that looked at the file's first bytes reads that very file, not a newer one
  // renamed over its path since.
  bool read(int fd);
  // As read(fd), but reading stops once a line (its newline not counted) is longer than
  // longest: the text then ends within that line, past longest bytes of it, so a reader
  // that refuses such lines refuses the text as it would the file, without the rest of it
  // ever in memory (a hostile board of 2 GB on one line).
  bool readUntilLineOver(int fd, size_t longest);
  // As read(path), but a file of more than limit bytes is not read at all: false, with
  // tooLarge() true.
  bool read(const std::string& path, size_t limit);
  bool tooLarge() const { return tooLarge_; }

  std::string_view view() const { return {data_, size_}; }

 private:
  void release();
  bool readAtMost(int fd, size_t limit, size_t longestLine = SIZE_MAX);

  char* data_ = nullptr;
  size_t size_ = 0;
  platform::TextMemory memory_;
  bool tooLarge_ = false;
};

// The most a file that only configures a board (a KiCad project or rule file) may hold
// for netspan to read it: every byte of one is parsed into memory several times over (a
// 1 GB rule file cost 5.2 GB). Real ones are small - the largest of KiCad's own demos are
// a 47 kB project file and a 2 kB rule file - so 4 MiB is far above any of them, and
// reading one that large costs some 50 MB (rules) to 130 MB (a project).
constexpr size_t settingsFileLimit = size_t{4} << 20;
// What to say of a settings file over that size, what being "the rule file" or the like.
std::string tooLargeText(const std::string& what);
