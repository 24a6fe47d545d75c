#include "core/files/FileText.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

constexpr size_t kHugePage = size_t{1} << 21;

}  // namespace

FileText::~FileText() { release(); }

void FileText::release() {
  if (mapping_) munmap(mapping_, mappingSize_);
  data_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
  mappingSize_ = 0;
}

bool FileText::read(const std::string& path) {
  release();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = read(fd);
  ::close(fd);
  return ok;
}

bool FileText::read(int fd) {
  release();
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  const auto size = static_cast<size_t>(st.st_size);
  if (size > 0) {
    // Anonymous memory, not a mapping of the file: a save that truncates the file while
    // it is read must not fault, it only makes the text short. A large text starts on a
    // huge-page boundary so the kernel can back it with few of them.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const bool huge = size >= kHugePage;
    mappingSize_ = huge ? (size + 2 * kHugePage - 1) & ~(kHugePage - 1)
                        : (size + page - 1) & ~(page - 1);
    void* m = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
      mappingSize_ = 0;
      return false;
    }
    mapping_ = m;
    const auto base = reinterpret_cast<uintptr_t>(m);
    data_ = huge ? reinterpret_cast<char*>((base + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1))
                 : static_cast<char*>(m);
    if (huge) madvise(data_, size, MADV_HUGEPAGE);
  }
  size_t got = 0;
  while (got < size) {
    const ssize_t r = ::pread(fd, data_ + got, size - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      release();
      return false;
    }
    if (r == 0) break;  // the file shrank since fstat: what is there is the text
    got += static_cast<size_t>(r);
  }
  size_ = got;
  return true;
}
