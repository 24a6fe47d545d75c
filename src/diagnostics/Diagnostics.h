// Diagnostics: an indented call trace on stderr and value-to-text conversions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

// Trace scopes open right now; it sets how far the next enter line is pushed in.
extern uint16_t traceDepth;

// Brackets a block with an enter and a leave line on stderr, so nested calls show as a
// staircase in the console window while the program runs. Live as a local object only.
class TraceScope {
 public:
  TraceScope(const std::string& scopeName, bool showNameOnExit);
  ~TraceScope();
  // A copy would close a level that it never opened.
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

  // Our own copy: the caller's string may change or go away while the block runs.
  const std::string scopeName;
  // Fixed on entry so the leave line stands under its enter line whatever the block did.
  const uint16_t indent;
  // Off for blocks short enough that the staircase alone pairs the two lines.
  const bool showNameOnExit;
};

// Keeps a caller's nesting count raised while a block runs, however the block is left.
class CounterGuard {
 public:
  explicit CounterGuard(uint16_t* counter);
  ~CounterGuard();
  // A copy would lower the count once more than it was raised.
  CounterGuard(const CounterGuard&) = delete;
  CounterGuard& operator=(const CounterGuard&) = delete;

  // Owned by the caller and must outlive the guard; never freed here.
  uint16_t* const counter;
};

// printf's text of a value, for trace lines, without touching any stream's format state.
std::string toText(short value);
std::string toText(unsigned short value);
std::string toText(int value);
std::string toText(unsigned int value);
std::string toText(long value);
std::string toText(unsigned long value);
std::string toText(long long value);
std::string toText(unsigned long long value);
std::string toText(float value);
std::string toText(double value);
std::string toText(long double value);
std::string toText(bool value);

// An address as "0x" and lowercase digits, to tell objects apart in a trace.
std::string toHexText(uintptr_t value);

// Whether text, read from its end, spells pattern's first characters, then repeats the
// last one compared up to its first character, which must not sort above it. Inline so
// any file can use it without this module; empty text, count < 1 or no pattern: false.
inline bool reverseMatch(const char* pattern, int32_t count, const std::string& text) {
  if (pattern == nullptr || count < 1 || text.empty()) return false;
  const std::size_t last = text.size() - 1;
  const std::size_t lim = std::min(last, static_cast<std::size_t>(count) - 1);
  // A failed comparison can never be undone later, so it decides at once.
  for (std::size_t i = 0; i < lim; ++i)
    if (text[last - i] != pattern[i]) return false;
  for (std::size_t j = last - lim; j >= 1; --j)
    if (text[j] != pattern[lim]) return false;
  // Signed on every platform, so a byte above 0x7f never sorts above plain ASCII.
  return static_cast<signed char>(text[0]) <= static_cast<signed char>(pattern[lim]);
}
