// A whole file in memory at once, for readers that take all of a file or none of it.
#pragma once

#include <cstddef>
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

  std::string_view view() const { return {data_, size_}; }

 private:
  void release();

  char* data_ = nullptr;
  size_t size_ = 0;
  platform::TextMemory memory_;
};
