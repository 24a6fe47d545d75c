#include "diagnostics/Diagnostics.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <limits>

uint16_t traceDepth = 0;

namespace {

// Spaces per open scope: deep enough to see the levels, shallow enough for long traces.
constexpr int indentStep = 4;

// One write per line keeps a line whole, and the flush puts it on the console before a
// crash can swallow it. A failed write is of no consequence to the program, so unchecked.
void writeTraceLine(const std::string& line) {
  static_cast<void>(std::fwrite(line.data(), 1, line.size(), stderr));
  std::fflush(stderr);
}

// Longest "%d"/"%u" text of T: every decimal digit, plus the minus sign if it has one.
template <typename T>
constexpr std::size_t decimalTextMax() {
  return std::numeric_limits<T>::digits10 + 1 + (std::numeric_limits<T>::is_signed ? 1 : 0);
}

// Longest "%f" text of T: minus sign, every integer digit of the largest finite value,
// the point and six decimals. MB_LEN_MAX more on top, because the point comes from the
// locale and some locales spell it with a multi-byte character.
template <typename T>
constexpr std::size_t fixedTextMax() {
  return 1 + (std::numeric_limits<T>::max_exponent10 + 1) + 1 + 6 + MB_LEN_MAX;
}

// "0x" and two digits per byte of an address.
constexpr std::size_t hexTextMax = 2 + 2 * sizeof(uintptr_t);

// The text that snprintf left in buffer. Never reads past the buffer, even if a length
// were ever cut; an encoding error gives no text rather than a stale one.
template <std::size_t N>
std::string takeText(const char (&buffer)[N], int length) {
  if (length < 0) return std::string();
  return std::string(buffer, std::min(static_cast<std::size_t>(length), N - 1));
}

// printf's text of value in a scratch buffer of this conversion's own: every argument type
// and capacity is its own instantiation, so no two conversions share a buffer.
template <typename T, std::size_t Capacity>
std::string formatted(const char* format, T value) {
  static char buffer[Capacity + 1];
  return takeText(buffer, std::snprintf(buffer, sizeof buffer, format, value));
}

}  // namespace

TraceScope::TraceScope(const std::string& name, bool showName)
    : scopeName(name),
      indent(static_cast<uint16_t>(traceDepth * indentStep)),
      showNameOnExit(showName) {
  writeTraceLine(std::string(indent, ' ') + "--> " + scopeName + " ...\n");
  ++traceDepth;
}

TraceScope::~TraceScope() {
  --traceDepth;
  writeTraceLine(std::string(indent, ' ') + "<-- " + (showNameOnExit ? scopeName : "") + "\n");
}

CounterGuard::CounterGuard(uint16_t* guarded) : counter(guarded) { ++*counter; }

CounterGuard::~CounterGuard() { --*counter; }

std::string toText(short value) { return formatted<int, decimalTextMax<short>()>("%d", value); }
std::string toText(unsigned short value) {
  return formatted<unsigned, decimalTextMax<unsigned short>()>("%u", value);
}
std::string toText(int value) { return formatted<int, decimalTextMax<int>()>("%d", value); }
std::string toText(unsigned int value) {
  return formatted<unsigned, decimalTextMax<unsigned>()>("%u", value);
}
std::string toText(long value) { return formatted<long, decimalTextMax<long>()>("%ld", value); }
std::string toText(unsigned long value) {
  return formatted<unsigned long, decimalTextMax<unsigned long>()>("%lu", value);
}
std::string toText(long long value) {
  return formatted<long long, decimalTextMax<long long>()>("%lld", value);
}
std::string toText(unsigned long long value) {
  return formatted<unsigned long long, decimalTextMax<unsigned long long>()>("%llu", value);
}

std::string toHexText(uintptr_t value) {
  // PRIxPTR is "lx" wherever an address is a long, and stays right where it is not.
  return formatted<uintptr_t, hexTextMax>("0x%" PRIxPTR, value);
}

std::string toText(float value) {
  return formatted<double, fixedTextMax<float>()>("%f", static_cast<double>(value));
}
std::string toText(double value) { return formatted<double, fixedTextMax<double>()>("%lf", value); }
std::string toText(long double value) {
  return formatted<long double, fixedTextMax<long double>()>("%Lf", value);
}

std::string toText(bool value) { return value ? "true" : "false"; }
