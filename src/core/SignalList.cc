#include "core/SignalList.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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
  auto parts = std::make_shared<BoardLengths>();
  {
    FileText text;
    if (!text.read(path))
      why = "The board could not be read.";
    else if (readBoard(kind, text.view(), nets, why, parts.get(), path) && nets.empty())
      why = "The board has no nets.";
  }  // the text goes before the tables come
  if (nets.empty()) {
    if (info) info->why = why;
    return 0;
  }
  if (info) info->lengths = std::move(parts);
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
  if (info) *info = ReadInfo{kind, std::string(), nullptr};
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

namespace {

// What "%.2f" prints for f, without printf's arbitrary-precision path: a relabel of every
// row of a big board spends most of its time there. The float's exact binary value is
// rounded to hundredths, ties to even, as glibc does. False where the fast path does not
// reach (infinities, NaN, huge values); the caller then asks printf.
bool twoDecimals(float f, char* out) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const uint32_t exponentBits = (bits >> 23) & 0xFFu;
  const uint32_t fraction = bits & 0x7FFFFFu;
  if (exponentBits == 0xFFu) return false;
  // f = mantissa * 2^exponent, the mantissa below 2^24, so mantissa * 100 below 2^31.
  const uint64_t scaled = (exponentBits == 0 ? fraction : (fraction | 0x800000u)) * 100ull;
  const int exponent = exponentBits == 0 ? -149 : static_cast<int>(exponentBits) - 150;
  uint64_t hundredths = 0;
  if (exponent >= 0) {
    if (exponent > 32) return false;
    hundredths = scaled << exponent;
  } else if (exponent > -32) {
    const int shift = -exponent;
    hundredths = scaled >> shift;
    const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (hundredths & 1u) != 0)) ++hundredths;
  }  // else below half a hundredth: 0.00
  char digits[24];
  int n = 0;
  uint64_t whole = hundredths / 100;
  do {
    digits[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  char* p = out;
  if (negative) *p++ = '-';  // printf keeps the sign of -0 and of values that round to 0
  while (n > 0) *p++ = digits[--n];
  *p++ = '.';
  *p++ = static_cast<char>('0' + hundredths % 100 / 10);
  *p++ = static_cast<char>('0' + hundredths % 10);
  *p = '\0';
  return true;
}

}  // namespace

const char* lengthText(const Signal& signal) {
  // "%.2f" of any finite float: sign, 39 digits, point, two decimals, NUL.
  static char buffer[48];
  if (!twoDecimals(signal.length, buffer))
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(signal.length));
  return buffer;
}
