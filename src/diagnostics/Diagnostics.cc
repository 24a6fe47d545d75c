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

// Each conversion has a buffer of its own, sized for its longest text plus the zero.

std::string toText(short value) {
  static char buffer[decimalTextMax<short>() + 1];
  return takeText(buffer, std::snprintf(buffer, sizeof buffer, "%d", value));
}

std::string toText(unsigned short value) {
  static char buffer[decimalTextMax<unsigned short>() + 1];
  return takeText(buffer, std::snprintf(buffer, sizeof buffer, "%u", value));
}

std::string toText(int value) {
  static char buffer[decimalTextMax<int>() + 1];
  return takeText(buffer, std::snprintf(buffer, sizeof buffer, "%d", value));
}

std::string toText(unsigned int value) {
  static char buffer[decimalTextMax<unsigned int>() + 1];
  return takeText(buffer, std::snprintf(buffer, sizeof buffer, "%u", value));
}

std::string toText(long value) {
  static char buffer[decimalTextMax<long>() + 1];
  return takeText(buffer, std::snprintf(buffer, sizeof buffer, "%ld", value));
}

std::string toText(unsigned long value) {
  static char buffer[decimalTextMax<unsigned long>() + 1];
  return takeText(buffer, std::snprintf(buffer, sizeof buffer, "%lu", value));
}

std::string toText(long long value) {
  static char buffer[decimalTextMax<long long>() + 1];
  return takeText(buffer, std::snprintf(buffer, sizeof buffer, "%lld", value));
}

std::string toText(unsigned long long value) {
  static char buffer[decimalTextMax<unsigned long long>() + 1];
  return takeText(buffer, std::snprintf(buffer, sizeof buffer, "%llu", value));
}

std::string toHexText(uintptr_t value) {
  static char buffer[hexTextMax + 1];
  // PRIxPTR is "lx" wherever an address is a long, and stays right where it is not.
  return takeText(buffer, std::snprintf(buffer, sizeof buffer, "0x%" PRIxPTR, value));
}

std::string toText(float value) {
  static char buffer[fixedTextMax<float>() + 1];
  return takeText(buffer, std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value)));
}

std::string toText(double value) {
  static char buffer[fixedTextMax<double>() + 1];
  return takeText(buffer, std::snprintf(buffer, sizeof buffer, "%lf", value));
}

std::string toText(long double value) {
  static char buffer[fixedTextMax<long double>() + 1];
  return takeText(buffer, std::snprintf(buffer, sizeof buffer, "%Lf", value));
}

std::string toText(bool value) { return value ? "true" : "false"; }
