#include "core/files/ReadFile.h"
#include "core/chains/Chains.h"

#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <istream>
#include <optional>
#include <string_view>
#include <vector>

#include "core/board/ReadBoard.h"
#include "core/files/FileText.h"
#include "core/kicad/KicadBoard.h"
#include "core/kicad/KicadRelease.h"
#include "core/units/NumberText.h"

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

std::string notRegularText(const FileStatus& status) {
  if (status.kind == FileStatus::Kind::directory) return openErrorText(EISDIR);
  return "This is not a plain file but a pipe, a device or a socket.";
}

// Opens without blocking (a FIFO would otherwise hang the GUI thread in open) and
// accepts only regular files: anything else has no end or no content to show. status
// learns the status of what was opened; why, when given, learns the reason of a -1.
int openRegularFile(const std::string& path, FileStatus& status, std::string* why = nullptr) {
  const int fd = platform::openForReading(path);
  if (fd < 0) {
    const int error = errno;
    // The open says only that nothing is there; the link is.
    if (why && error == ENOENT && platform::isSymbolicLink(path))
      *why = "The file is a symbolic link that points nowhere.";
    else if (why)
      *why = openErrorText(error);
    return -1;
  }
  if (!platform::statusOf(fd, status) || status.kind != FileStatus::Kind::regular) {
    if (why) *why = notRegularText(status);
    platform::closeFile(fd);
    return -1;
  }
  return fd;
}

// How much of a lengths file that gave no record is looked at to say why: the first
// record's two tokens, unless one of them is huge.
constexpr size_t failureHeadBytes = 1 << 20;

// A board gives all of its nets or nothing. Its text goes before the records are handed
// on, so the tables never share memory with it.
int64_t readBoardRecords(const std::string& path, std::optional<FileText>& text, FileKind kind,
                         const RecordFn& onRecord, ReadInfo* info, const ReadChoices& choices) {
  std::vector<BoardNet> nets;
  std::string why;
  auto parts = std::make_shared<BoardLengths>();
  LengthSettings settings(choices.rule);
  if (kind == FileKind::kicadBoard) settings = lengthSettingsFor(path, choices.rule);
  settings.unit = choices.unit;
  // Chains through series parts, when shown, are found in the same read.
  BoardSeries series;
  const bool chains = choices.chains;
  const bool whole = readBoard(kind, text->view(), settings, nets, why, parts.get(),
                               chains ? &series : nullptr);
  if (whole && chains && !nets.empty()) showAsChains(nets, *parts, series);
  text.reset();
  if (!whole) {
    if (info) info->why = why;
    return 0;
  }
  // In picoseconds a net without a delay has no number, which the tables show as such.
  const bool delays = parts->unit == LengthUnit::picoseconds;
  for (size_t i = 0; i < nets.size(); ++i) {
    if (delays && !parts->hasDelay(i)) {
      onRecord(nets[i].name, noDelayValue());
      continue;
    }
    const double value = delays ? static_cast<double>(parts->delays[i].totalAs) / 1e6
                                : static_cast<double>(nets[i].micrometres) / 1000.0;
    onRecord(nets[i].name, static_cast<float>(value));
  }
  // Also without a net: a board read whole that has none (not yet, or no more) is shown so.
  if (info) info->lengths = std::move(parts);
  return static_cast<int64_t>(nets.size());
}

// For a lengths file without a record: true when its start shows another kind of file,
// which info then names.
bool anotherKind(std::string_view start, ReadInfo& info) {
  info.why = otherKindMessage(start);
  return !info.why.empty();
}

// A lengths file already in memory (its start did not tell its kind at once).
// What the end of a lengths file of count records says of where it comes from.
void takeSource(std::string_view end, int64_t count, ReadInfo* info) {
  if (info == nullptr || count == 0) return;
  if (std::optional<LengthsSource> source = readLengthsSource(end, count))
    info->source = std::make_shared<const LengthsSource>(std::move(*source));
}

int64_t readLengthsText(const FileText& whole, std::string_view start, const RecordFn& onRecord,
                        ReadInfo* info) {
  const int64_t count = readLengths(whole.view(), onRecord);
  const std::string_view all = whole.view();
  takeSource(all.substr(all.size() - std::min(all.size(), lengthsSourceBytes)), count, info);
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
  // Binary: on Windows the C runtime would otherwise take "\r\n" apart and stop at a ^Z.
  __gnu_cxx::stdio_filebuf<char> buf(fd, std::ios::in | std::ios::binary, 1 << 16);  // closes fd
  std::istream in(&buf);
  const int64_t count = readLengths(in, onRecord);
  if (count > 0 && info) {
    // The end, where a writer says where the file comes from.
    FileStatus now;
    if (platform::statusOf(buf.fd(), now) && now.size > 0) {
      const int64_t from = std::max<int64_t>(
          0, static_cast<int64_t>(now.size) - static_cast<int64_t>(lengthsSourceBytes));
      std::string end(static_cast<size_t>(static_cast<int64_t>(now.size) - from), '\0');
      const int64_t got = platform::readAt(buf.fd(), end.data(), end.size(), from);
      end.resize(got > 0 ? static_cast<size_t>(got) : 0);
      takeSource(end, count, info);
    }
  }
  if (count == 0 && info && !anotherKind(start, *info)) {
    // Only now, and only the start: a failed first record lies there.
    std::string failedHead(failureHeadBytes, '\0');
    const int64_t got = platform::readAt(buf.fd(), failedHead.data(), failedHead.size(), 0);
    failedHead.resize(got > 0 ? static_cast<size_t>(got) : 0);
    FileStatus now;
    const bool complete = platform::statusOf(buf.fd(), now) && now.size <= got;
    info->why = lengthsFailure(failedHead, complete);
    info->asLengths = true;
  }
  return count;
}

}  // namespace

bool operator==(const ReadChoices& a, const ReadChoices& b) {
  return a.rule == b.rule && a.unit == b.unit && a.chains == b.chains;
}

size_t boardLineLimit(std::optional<FileKind> kind, std::string_view start,
                      std::optional<LengthRule> rule) {
  if (kind != FileKind::kicadBoard) return SIZE_MAX;
  std::optional<KicadRelease> release = kicadReaderOf(rule);
  if (!release) release = kicadReleaseOf(start);
  return kicadLineLimit(release.value_or(KicadRelease::kicad6));
}

std::string fileProblem(const std::string& path) {
  std::string why;
  FileStatus status;
  const int fd = openRegularFile(path, status, &why);
  if (fd >= 0) platform::closeFile(fd);
  return why;
}

bool pathStands(const std::string& path) {
  FileStatus status;
  return platform::statusOf(path, status) || platform::isSymbolicLink(path);
}

std::string cannotBeRead(const std::string& what, const std::string& path) {
  std::string why = fileProblem(path);
  if (why.empty()) return what + " cannot be read";
  // A clause after the colon: no capital, no full stop ("netspan" has no capital anyway).
  if (why.back() == '.') why.pop_back();
  why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  return what + " cannot be read: " + why;
}

int64_t readRecords(const std::string& path, const RecordFn& onRecord, ReadInfo* info,
                    const ReadChoices& choices) {
  if (info) *info = ReadInfo{};
  FileStatus status;
  std::string problem;
  int fd = openRegularFile(path, status, info ? &problem : nullptr);
  if (fd < 0) {
    if (info) info->why = problem;
    return -1;
  }
  // A read at an offset leaves the descriptor at 0, so a lengths file streams from its start.
  char head[sniffBytes];
  const int64_t headSize = platform::readAt(fd, head, sizeof head, 0);
  std::string_view start(head, headSize > 0 ? static_cast<size_t>(headSize) : 0);
  std::optional<FileKind> kind = fileKind(start, start.size() < sizeof head);
  // The whole file, for a board, or when its start does not tell (an XML prolog longer
  // than the head); every reader then takes it from memory, so the file is read once.
  std::optional<FileText> whole;
  if (!kind) {
    whole.emplace();
    if (!whole->read(fd)) {
      platform::closeFile(fd);
      return -1;
    }
    start = whole->view();
    kind = fileKind(start, true);
  }
  if (info) *info = ReadInfo{*kind, std::string(), true, status, false, nullptr, nullptr};
  // A picture, a program or a file of NUL bytes tells what it is by its first bytes. When
  // those do not hold one record either, reading on can only cost: the first "name" of a
  // 2 GB file of NULs is 2 GB long, and would be read whole to learn that.
  if (*kind == FileKind::lengths && !whole && start.size() == sizeof head &&
      readLengths(start, [](const std::string&, float) {}) == 0) {
    std::string other = otherKindMessage(start);
    if (!other.empty()) {
      platform::closeFile(fd);
      if (info) info->why = std::move(other);
      return 0;
    }
  }
  if (*kind != FileKind::lengths) {
    if (!whole &&
        !whole.emplace().readUntilLineOver(fd, boardLineLimit(*kind, start, choices.rule))) {
      platform::closeFile(fd);
      if (info) {
        info->why = fileProblem(path);
        if (info->why.empty()) info->why = "The board could not be read.";
      }
      return 0;
    }
    platform::closeFile(fd);
    return readBoardRecords(path, whole, *kind, onRecord, info, choices);
  }
  if (!whole) return readLengthsStream(fd, start, onRecord, info);
  platform::closeFile(fd);
  return readLengthsText(*whole, start, onRecord, info);
}
