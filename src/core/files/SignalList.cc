#include "core/files/SignalList.h"

#include <cstdio>
#include <cstring>

std::vector<Signal> signalList;
FileKind signalListKind = FileKind::lengths;

const char* const loadErrorFormat = "Could not read signals/lengths from '%s'";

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
