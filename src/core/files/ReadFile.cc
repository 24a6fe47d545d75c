#include "core/files/ReadFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <optional>
#include <string_view>
#include <vector>

#include "core/board/ReadBoard.h"
#include "core/files/FileText.h"

std::string openErrorText(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "The file does not exist.";
    case EACCES:
    case EPERM:
      return "netspan has no permission to read the file.";
    case ELOOP:
      return "The path goes round in a loop of symbolic links.";
    case EISDIR:
      return "This is a folder, not a file.";
    default:
      return std::string("The file cannot be opened: ") + std::strerror(error) + ".";
  }
}

namespace {

std::string notRegularText(mode_t mode) {
  if (S_ISDIR(mode)) return openErrorText(EISDIR);
  return "This is not a plain file but a pipe, a device or a socket.";
}

// Opens without blocking (a FIFO would otherwise hang the GUI thread in open) and
// accepts only regular files: anything else has no end or no content to show. st learns
// the status of what was opened; why, when given, learns the reason of a -1.
int openRegularFile(const std::string& path, struct stat& st, std::string* why = nullptr) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (why) *why = openErrorText(errno);
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (why) *why = notRegularText(st.st_mode);
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// How much of a lengths file that gave no record is looked at to say why: the first
// record's two tokens, unless one of them is huge.
constexpr size_t failureHeadBytes = 1 << 20;

// A board gives all of its nets or nothing. Its text goes before the records are handed
// on, so the tables never share memory with it.
int64_t readBoardRecords(const std::string& path, std::optional<FileText>& text, FileKind kind,
                         const RecordFn& onRecord, ReadInfo* info) {
  std::vector<BoardNet> nets;
  std::string why;
  auto parts = std::make_shared<BoardLengths>();
  const LengthSettings settings = kind == FileKind::kicadBoard
                                      ? lengthSettingsFor(path, ruleChoice())
                                      : LengthSettings{ruleChoice()};
  if (readBoard(kind, text->view(), settings, nets, why, parts.get()) && nets.empty())
    why = "The board has no nets.";
  text.reset();
  if (nets.empty()) {
    if (info) info->why = why;
    return 0;
  }
  if (info) info->lengths = std::move(parts);
  for (const BoardNet& net : nets)
    onRecord(net.name, static_cast<float>(static_cast<double>(net.micrometres) / 1000.0));
  return static_cast<int64_t>(nets.size());
}

// For a lengths file without a record: true when its start shows another kind of file,
// which info then names.
bool anotherKind(std::string_view start, ReadInfo& info) {
  info.why = otherKindMessage(start);
  return !info.why.empty();
}

// A lengths file already in memory (its start did not tell its kind at once).
int64_t readLengthsText(const FileText& whole, std::string_view start, const RecordFn& onRecord,
                        ReadInfo* info) {
  const int64_t count = readLengths(whole.view(), onRecord);
  if (count == 0 && info && !anotherKind(start, *info)) {
    info->why = lengthsFailure(whole.view().substr(0, failureHeadBytes),
                               whole.view().size() <= failureHeadBytes);
    info->asLengths = true;
  }
  return count;
}

// A lengths file streamed from fd, which this closes: a dump is read as it comes, never
// held whole.
int64_t readLengthsStream(int fd, std::string_view start, const RecordFn& onRecord,
                          ReadInfo* info) {
  __gnu_cxx::stdio_filebuf<char> buf(fd, std::ios::in, 1 << 16);  // closes fd
  std::istream in(&buf);
  const int64_t count = readLengths(in, onRecord);
  if (count == 0 && info && !anotherKind(start, *info)) {
    // Only now, and only the start: a failed first record lies there.
    std::string failedHead(failureHeadBytes, '\0');
    const ssize_t got = ::pread(buf.fd(), failedHead.data(), failedHead.size(), 0);
    failedHead.resize(got > 0 ? static_cast<size_t>(got) : 0);
    struct stat st {};
    const bool complete = ::fstat(buf.fd(), &st) == 0 && st.st_size <= got;
    info->why = lengthsFailure(failedHead, complete);
    info->asLengths = true;
  }
  return count;
}

}  // namespace

std::string fileProblem(const std::string& path) {
  std::string why;
  struct stat st {};
  const int fd = openRegularFile(path, st, &why);
  if (fd >= 0) ::close(fd);
  return why;
}

int64_t readRecords(const std::string& path, const RecordFn& onRecord, ReadInfo* info) {
  if (info) *info = ReadInfo{};
  struct stat status {};
  std::string problem;
  int fd = openRegularFile(path, status, info ? &problem : nullptr);
  if (fd < 0) {
    if (info) info->why = problem;
    return -1;
  }
  // pread leaves the offset at 0, so a lengths file streams from its start as ever.
  char head[sniffBytes];
  const ssize_t headSize = ::pread(fd, head, sizeof head, 0);
  std::string_view start(head, headSize > 0 ? static_cast<size_t>(headSize) : 0);
  std::optional<FileKind> kind = fileKind(start, start.size() < sizeof head);
  // The whole file, for a board, or when its start does not tell (an XML prolog longer
  // than the head); every reader then takes it from memory, so the file is read once.
  std::optional<FileText> whole;
  if (!kind) {
    whole.emplace();
    if (!whole->read(fd)) {
      ::close(fd);
      return -1;
    }
    start = whole->view();
    kind = fileKind(start, true);
  }
  if (info) *info = ReadInfo{*kind, std::string(), true, status, false, nullptr};
  if (*kind != FileKind::lengths) {
    if (!whole && !whole.emplace().read(fd)) {
      ::close(fd);
      if (info) {
        info->why = fileProblem(path);
        if (info->why.empty()) info->why = "The board could not be read.";
      }
      return 0;
    }
    ::close(fd);
    return readBoardRecords(path, whole, *kind, onRecord, info);
  }
  if (!whole) return readLengthsStream(fd, start, onRecord, info);
  ::close(fd);
  return readLengthsText(*whole, start, onRecord, info);
}
