#include "core/files/SignalList.h"

#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string_view>

#include "core/files/FileText.h"
#include "core/units/NumberText.h"

std::vector<Signal> signalList;
FileKind signalListKind = FileKind::lengths;

const char* const loadErrorFormat = "Could not read signals/lengths from '%s'";
const char* const lengthsFileShape =
    "A lengths file has one signal per line: a name, blanks or tabs, a length (GND 912.142).";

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
    if (why) *why = openErrorText(errno);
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

// A token as an alert can show it: its start, control characters and bytes that are no
// UTF-8 as '?', in double quotes.
std::string quoted(std::string_view token) {
  constexpr size_t shownChars = 32;
  std::string out = "\"";
  size_t chars = 0, i = 0;
  while (i < token.size() && chars < shownChars) {
    const auto c = static_cast<unsigned char>(token[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool whole = n > 0 && i + n <= token.size();
    for (size_t k = 1; whole && k < n; ++k)
      whole = (static_cast<unsigned char>(token[i + k]) & 0xC0) == 0x80;
    if (!whole || c < 0x20 || c == 0x7F) {
      out += '?';
      n = 1;
    } else {
      out.append(token, i, n);
    }
    i += n;
    ++chars;
  }
  if (i < token.size()) out += "...";
  return out + "\"";
}

}  // namespace

std::string fileProblem(const std::string& path) {
  std::string why;
  FileStatus status;
  const int fd = openRegularFile(path, status, &why);
  if (fd >= 0) platform::closeFile(fd);
  return why;
}

std::string lengthsFailure(std::string_view text, bool complete) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  if (text.empty()) return "The file is empty.";
  auto lineOf = [text](size_t at) {
    return "Line " + std::to_string(1 + std::count(text.begin(), text.begin() + at, '\n'));
  };
  const size_t nameAt = text.find_first_not_of(blanks);
  if (nameAt == std::string_view::npos) {
    if (complete) return "The file holds nothing but blanks and line breaks.";
    return "The file begins with more than a megabyte of blanks and line breaks.";
  }
  const size_t nameEnd = std::min(text.find_first_of(blanks, nameAt), text.size());
  const std::string_view name = text.substr(nameAt, nameEnd - nameAt);
  if (nameEnd == text.size() && !complete)
    return lineOf(nameAt) + " begins with a word of more than a megabyte: no signal name.";
  const size_t lengthAt = text.find_first_not_of(blanks, nameEnd);
  if (lengthAt == std::string_view::npos) {
    if (complete) return lineOf(nameAt) + ": " + quoted(name) + " has no length after it.";
    return lineOf(nameAt) + ": " + quoted(name) + " is followed by more than a megabyte of blanks.";
  }
  const size_t lengthEnd = std::min(text.find_first_of(blanks, lengthAt), text.size());
  const std::string_view token = text.substr(lengthAt, lengthEnd - lengthAt);
  // The reader's own number parsing, on the token and the character after it.
  std::istringstream in(std::string(text.substr(lengthAt, lengthEnd + 1 - lengthAt)));
  float length = 0.0f;
  in >> length;
  if (in.fail())
    return lineOf(lengthAt) + ": " + quoted(token) + " stands where the length of " +
           quoted(name) + " should be, a number such as 12.5.";
  if (in.eof() && lengthEnd == text.size() && complete)
    return lineOf(lengthAt) + ": the file ends right after the length " + quoted(token) +
           "; the last line needs a line break.";
  return {};
}

namespace {

// A board gives all of its nets or nothing. Its text goes before the records are handed
// on, so the tables never share memory with it.
int64_t readBoardRecords(const std::string& path, std::optional<FileText>& text, FileKind kind,
                         const RecordFn& onRecord, ReadInfo* info) {
  std::vector<BoardNet> nets;
  std::string why;
  auto parts = std::make_shared<BoardLengths>();
  if (readBoard(kind, text->view(), nets, why, parts.get(), path) && nets.empty())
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

// A lengths file: name/length pairs up to the first token that does not fit.
int64_t readLengthRecords(std::istream& in, const RecordFn& onRecord) {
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
  return count;
}

// An istream over text already in memory, without a copy.
class TextBuf : public std::streambuf {
 public:
  explicit TextBuf(std::string_view text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

}  // namespace

int64_t readRecords(const std::string& path, const RecordFn& onRecord, ReadInfo* info) {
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
  if (info) *info = ReadInfo{*kind, std::string(), true, status, false, nullptr};
  if (*kind != FileKind::lengths) {
    if (!whole) {
      whole.emplace();
      if (!whole->read(fd)) {
        platform::closeFile(fd);
        if (info) {
          info->why = fileProblem(path);
          if (info->why.empty()) info->why = "The board could not be read.";
        }
        return 0;
      }
    }
    platform::closeFile(fd);
    return readBoardRecords(path, whole, *kind, onRecord, info);
  }
  int64_t count = 0;
  if (whole) {
    platform::closeFile(fd);
    TextBuf buf(whole->view());
    std::istream in(&buf);
    count = readLengthRecords(in, onRecord);
    if (count == 0 && info) {
      info->why = otherKindMessage(start);
      if (info->why.empty()) {
        info->why = lengthsFailure(whole->view().substr(0, failureHeadBytes),
                                   whole->view().size() <= failureHeadBytes);
        info->asLengths = true;
      }
    }
    return count;
  }
  // Binary: on Windows the C runtime would otherwise take "\r\n" apart and stop at a ^Z.
  __gnu_cxx::stdio_filebuf<char> buf(fd, std::ios::in | std::ios::binary, 1 << 16);  // closes fd
  std::istream in(&buf);
  count = readLengthRecords(in, onRecord);
  if (count == 0 && info) {
    info->why = otherKindMessage(start);
    if (info->why.empty()) {
      // Only now, and only the start: a failed first record lies there.
      std::string failedHead(failureHeadBytes, '\0');
      const int64_t got = platform::readAt(buf.fd(), failedHead.data(), failedHead.size(), 0);
      failedHead.resize(got > 0 ? static_cast<size_t>(got) : 0);
      FileStatus now;
      const bool complete = platform::statusOf(buf.fd(), now) && now.size <= got;
      info->why = lengthsFailure(failedHead, complete);
      info->asLengths = true;
    }
  }
  return count;
}

int32_t loadSignals(const std::string& path, ReadInfo* info) {
  ReadInfo own;
  if (info == nullptr) info = &own;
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
  if (count > 0) signalListKind = info->kind;
  return result < 0 ? 0 : count;
}

const char* lengthText(const Signal& signal) {
  static char buffer[tableTextSize];
  return tableLengthText(signal.length, buffer);
}
