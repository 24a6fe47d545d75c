/*
 * Loads a regular file into one block of platform memory sized from its status. The public reads
 * all end in readAtMost, which drops the previous text before anything can fail, so a failed read
 * leaves no text behind. The caller of a descriptor overload keeps the descriptor open and closes
 * it itself.
 */
#include "core/files/FileText.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

FileText::~FileText() { release(); }

void FileText::release() {
  platform::freeText(memory_);
  data_ = nullptr;
  size_ = 0;
  tooLarge_ = false;
}

bool FileText::read(const std::string& path) { return read(path, SIZE_MAX); }

bool FileText::read(const std::string& path, size_t limit) {
  release();
  const int fd = platform::openForReading(path);
  if (fd < 0) return false;
  const bool ok = readAtMost(fd, limit);
  // Closing may overwrite errno, and the caller needs the reason the read failed.
  const int error = errno;
  platform::closeFile(fd);
  errno = error;
  return ok;
}

bool FileText::read(int fd) { return readAtMost(fd, SIZE_MAX); }

bool FileText::readUntilLineOver(int fd, size_t longest) {
  return readAtMost(fd, SIZE_MAX, longest);
}

bool FileText::readAtMost(int fd, size_t limit, size_t longestLine) {
  release();
  FileStatus status;
  if (!platform::statusOf(fd, status) || status.kind != FileStatus::Kind::regular ||
      status.size < 0)
    return false;
  const auto size = static_cast<size_t>(status.size);
  // A file of exactly limit bytes is still read; tooLarge_ sets this refusal apart from other
  // failures.
  if (size > limit) {
    tooLarge_ = true;
    return false;
  }
  if (size > 0) {
    memory_ = platform::allocateText(size);
    if (memory_.data == nullptr) return false;
    data_ = memory_.data;
  }
  // Lines are watched a step at a time, so no more than a step is read past a long one.
  const bool watched = longestLine != SIZE_MAX;
  const size_t step = watched ? size_t{16} << 20 : size;
  size_t got = 0, lineStart = 0;
  while (got < size) {
    const size_t want = std::min(step, size - got);
    const int64_t r = platform::readAt(fd, data_ + got, want, static_cast<int64_t>(got));
    if (r < 0) {
      release();
      return false;
    }
    if (r == 0) break;  // the file shrank since its status was taken: what is there is the text
    const size_t from = got;
    got += static_cast<size_t>(r);
    if (!watched) continue;
    for (const char* p = data_ + from;
         (p = static_cast<const char*>(std::memchr(p, '\n', data_ + got - p))) != nullptr; ++p) {
      // This break leaves lineStart at the long line's start, so the check after the loop stops
      // the reading too: with longestLine 10, a first newline at 25 gives 25 > 10, then got, at
      // least 26, exceeds 10 as well.
      if (static_cast<size_t>(p - data_) - lineStart > longestLine) break;
      lineStart = static_cast<size_t>(p - data_) + 1;
    }
    if (got - lineStart > longestLine) break;
  }
  // May be less than the file's size after a long line, yet still counts as success.
  size_ = got;
  return true;
}

std::string tooLargeText(const std::string& what) {
  return what + " is larger than " + std::to_string(settingsFileLimit >> 20) +
         " MiB, far more than any real one holds: netspan does not read it";
}
