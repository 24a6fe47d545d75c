#include "core/units/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int64_t powersOfTen[nanometreDecimals + 1] = {1, 10, 100, 1000, 10000, 100000, 1000000};

int clampDecimals(int decimals) { return std::clamp(decimals, 0, nanometreDecimals); }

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

// Nanometres fit in 64 bits with room to spare up to here: far beyond any board.
constexpr double largestExactMillimetres = 9e12;

bool exactAsNanometres(double millimetres) {
  return std::fabs(millimetres) < largestExactMillimetres;  // false for NaN too
}

int64_t nanometresOf(double millimetres) { return std::llround(millimetres * 1e6); }

// "%.*f": a double has at most 309 digits before the point.
std::string printed(double value, int decimals) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace

namespace {
constexpr uint32_t noDelayBits = 0x7FC0DE1Au;  // a quiet NaN with its own payload
}  // namespace

float noDelayValue() {
  float value;
  std::memcpy(&value, &noDelayBits, sizeof value);
  return value;
}

bool isNoDelay(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits == noDelayBits;
}

const char* tableLengthText(float value, char* buffer) {
  if (isNoDelay(value)) {
    std::snprintf(buffer, tableTextSize, "%s", noDelayText);
    return buffer;
  }
  if (!twoDecimals(value, buffer))
    std::snprintf(buffer, tableTextSize, "%.2f", static_cast<double>(value));
  return buffer;
}

std::string millimetresText(int64_t nanometres, int decimals) {
  decimals = clampDecimals(decimals);
  const int64_t step = powersOfTen[nanometreDecimals - decimals];
  // The magnitude unsigned: the most negative count has no positive twin.
  const uint64_t magnitude = nanometres < 0 ? 0 - static_cast<uint64_t>(nanometres)
                                            : static_cast<uint64_t>(nanometres);
  const uint64_t steps = magnitude / step + (magnitude % step >= uint64_t(step + 1) / 2 ? 1 : 0);
  const uint64_t unit = static_cast<uint64_t>(powersOfTen[decimals]);
  // No sign on a zero: a difference too small to show is none.
  std::string text = nanometres < 0 && steps != 0 ? "-" : "";
  text += std::to_string(steps / unit);
  if (decimals > 0) {
    const std::string fraction = std::to_string(steps % unit);
    text += '.';
    text.append(static_cast<size_t>(decimals) - fraction.size(), '0');
    text += fraction;
  }
  return text;
}

std::string picosecondsText(int64_t attoseconds, int decimals) {
  return millimetresText(attoseconds, decimals);
}

std::string millimetresText(double millimetres, int decimals) {
  if (!exactAsNanometres(millimetres)) return printed(millimetres, clampDecimals(decimals));
  return millimetresText(nanometresOf(millimetres), decimals);
}

std::string limitText(double millimetres, int decimals) {
  decimals = clampDecimals(decimals);
  if (!exactAsNanometres(millimetres)) return printed(millimetres, decimals);
  const int64_t nanometres = nanometresOf(millimetres);
  while (decimals < nanometreDecimals && nanometres % powersOfTen[nanometreDecimals - decimals])
    ++decimals;
  return millimetresText(nanometres, decimals);
}

std::string excessText(double millimetres, int decimals) {
  decimals = clampDecimals(decimals);
  if (!exactAsNanometres(millimetres)) return printed(millimetres, decimals);
  const int64_t step = powersOfTen[nanometreDecimals - decimals];
  // Rounded to its digits first: an amount of half a step already reads as one.
  int64_t nanometres = nanometresOf(millimetres);
  nanometres = (nanometres + step / 2) / step * step;
  return millimetresText(std::max(nanometres, step), decimals);
}

double lastDigitStep(int decimals) {
  return 1.0 / static_cast<double>(powersOfTen[clampDecimals(decimals)]);
}

std::string decimalText(double value, int decimals) {
  // A zero reads without a sign, as the board's lengths do.
  return printed(value == 0 ? 0.0 : value, clampDecimals(decimals));
}

std::string toleranceText(double value) {
  char buffer[64];
  // The shorter of the plain and the scientific form: 1234567, not 1.234567e+06.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}
