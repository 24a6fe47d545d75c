#include "core/files/FileText.h"

#include <cerrno>
#include <cstdint>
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
  const int error = errno;
  platform::closeFile(fd);
  errno = error;
  return ok;
}

bool FileText::read(int fd) { return readAtMost(fd, SIZE_MAX); }

bool FileText::readAtMost(int fd, size_t limit) {
  release();
  FileStatus status;
  if (!platform::statusOf(fd, status) || status.kind != FileStatus::Kind::regular ||
      status.size < 0)
    return false;
  const auto size = static_cast<size_t>(status.size);
  if (size > limit) {
    tooLarge_ = true;
    return false;
  }
  if (size > 0) {
    memory_ = platform::allocateText(size);
    if (memory_.data == nullptr) return false;
    data_ = memory_.data;
  }
  size_t got = 0;
  while (got < size) {
    const int64_t r = platform::readAt(fd, data_ + got, size - got, static_cast<int64_t>(got));
    if (r < 0) {
      release();
      return false;
    }
    if (r == 0) break;  // the file shrank since its status was taken: what is there is the text
    got += static_cast<size_t>(r);
  }
  size_ = got;
  return true;
}

std::string tooLargeText(const std::string& what) {
  return what + " is larger than " + std::to_string(settingsFileLimit >> 20) +
         " MiB, far more than any real one holds: netspan does not read it";
}
