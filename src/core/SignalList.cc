#include "core/SignalList.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <istream>

#include "core/FileText.h"

std::vector<Signal> signalList;

const char* const loadErrorFormat =
    "Could not read signals/lengths from '%s'\n"
    "format of lines: ^[:eagle sig name char:]+[ \\t]+[:float num char:]+$";

namespace {

// Opens without blocking (a FIFO would otherwise hang the GUI thread in open) and
// accepts only regular files: anything else has no end or no content to show.
int openRegularFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// A board gives all of its nets or nothing.
int64_t readBoardRecords(const std::string& path, FileKind kind, const RecordFn& onRecord,
                         ReadInfo* info) {
  std::vector<BoardNet> nets;
  std::string why;
  {
    FileText text;
    if (!text.read(path))
      why = "The board could not be read.";
    else if (readBoard(kind, text.view(), nets, why) && nets.empty())
      why = "The board has no nets.";
  }  // the text goes before the tables come
  if (nets.empty()) {
    if (info) info->why = why;
    return 0;
  }
  for (const BoardNet& net : nets)
    onRecord(net.name, static_cast<float>(static_cast<double>(net.micrometres) / 1000.0));
  return static_cast<int64_t>(nets.size());
}

}  // namespace

int64_t readRecords(const std::string& path, const RecordFn& onRecord, ReadInfo* info) {
  int fd = openRegularFile(path);
  if (fd < 0) return -1;
  // pread leaves the offset at 0, so a lengths file streams from its start as ever.
  char head[sniffBytes];
  const ssize_t headSize = ::pread(fd, head, sizeof head, 0);
  const std::string_view start(head, headSize > 0 ? static_cast<size_t>(headSize) : 0);
  const FileKind kind = fileKind(start);
  if (info) *info = ReadInfo{kind, std::string()};
  if (kind != FileKind::lengths) {
    ::close(fd);
    return readBoardRecords(path, kind, onRecord, info);
  }
  __gnu_cxx::stdio_filebuf<char> buf(fd, std::ios::in, 1 << 16);  // closes fd
  std::istream in(&buf);
  int64_t count = 0;
  std::string name;
  float length = 0.0f;
  while (in.good()) {
    in >> name;
    if (!in.good()) break;
    in >> length;
    if (!in.good()) break;
    ++count;
    onRecord(name, length);
  }
  if (count == 0 && info) info->why = otherKindMessage(start);
  return count;
}

int32_t loadSignals(const std::string& path, ReadInfo* info) {
  int32_t count = 0;
  int64_t result = readRecords(
      path,
      [&count](const std::string& name, float length) {
        if (++count == 1) signalList.clear();
        Signal s;
        s.name = name;
        s.length = length;
        signalList.push_back(std::move(s));
      },
      info);
  return result < 0 ? 0 : count;
}

const char* lengthText(const Signal& signal) {
  // "%.2f" of any finite float: sign, 39 digits, point, two decimals, NUL.
  static char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(signal.length));
  return buffer;
}
