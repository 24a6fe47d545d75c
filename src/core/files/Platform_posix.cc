// The platform seam on POSIX systems: Linux, and macOS as it stands, whose two differences
// (the modification time's name, no huge pages to ask for) are here already.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/files/Platform.h"

namespace {

constexpr size_t kHugePage = size_t{1} << 21;

FileStatus fromStat(const struct stat& st) {
  FileStatus status;
  status.kind = S_ISREG(st.st_mode)   ? FileStatus::Kind::regular
                : S_ISDIR(st.st_mode) ? FileStatus::Kind::directory
                                      : FileStatus::Kind::other;
  status.size = static_cast<int64_t>(st.st_size);
#ifdef __APPLE__
  const struct timespec& modified = st.st_mtimespec;
#else
  const struct timespec& modified = st.st_mtim;
#endif
  status.modifiedSeconds = static_cast<int64_t>(modified.tv_sec);
  status.modifiedNanoseconds = static_cast<uint32_t>(modified.tv_nsec);
  status.device = static_cast<uint64_t>(st.st_dev);
  status.file = static_cast<uint64_t>(st.st_ino);
  return status;
}

}  // namespace

namespace platform {

bool statusOf(const std::string& path, FileStatus& status, int* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (error) *error = errno;
    return false;
  }
  status = fromStat(st);
  return true;
}

bool statusOf(int fd, FileStatus& status) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  status = fromStat(st);
  return true;
}

bool isSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int openForReading(const std::string& path) {
  // Without blocking (a FIFO would hang the GUI thread in open); blocking again once open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int64_t readAt(int fd, char* buffer, size_t size, int64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return static_cast<int64_t>(got);
  }
}

void closeFile(int fd) { ::close(fd); }

TextMemory allocateText(size_t size) {
  // Anonymous memory, not a mapping of the file: a save that truncates the file while it
  // is read must not fault, it only makes the text short. A large text starts on a
  // huge-page boundary so the kernel can back it with few of them: filling 80 MB of fresh
  // 4 kB pages costs more than reading and parsing them.
  TextMemory memory;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const bool huge = size >= kHugePage;
  const size_t blockSize = huge ? (size + 2 * kHugePage - 1) & ~(kHugePage - 1)
                                : (size + page - 1) & ~(page - 1);
  void* block = mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                     0);
  if (block == MAP_FAILED) return memory;
  memory.block = block;
  memory.blockSize = blockSize;
  const auto base = reinterpret_cast<uintptr_t>(block);
  memory.data = huge ? reinterpret_cast<char*>((base + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1))
                     : static_cast<char*>(block);
#ifdef MADV_HUGEPAGE
  if (huge) madvise(memory.data, size, MADV_HUGEPAGE);
#endif
  return memory;
}

void freeText(TextMemory& memory) {
  if (memory.block) munmap(memory.block, memory.blockSize);
  memory = TextMemory{};
}

bool localTime(std::time_t when, std::tm& local) { return localtime_r(&when, &local) != nullptr; }

std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

void binaryStandardOutput() {}

void attachStandardError() {}

}  // namespace platform
