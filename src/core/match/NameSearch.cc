/*
 * Case-insensitive name tests and a circular search that takes its test as a callback: a pattern
 * holding '*' or '?' must cover the whole name, any other may sit anywhere in it.
 */
#include "core/match/NameSearch.h"

#include <vector>

namespace {

// Folds ASCII letters only; other bytes, UTF-8 included, must match exactly.
char folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameFolded(char a, char b) { return folded(a) == folded(b); }

// Wildcards over the whole name; iterative with one backtrack point per '*', so a
// pattern of many stars costs no more than name times pattern.
bool wildcardMatch(std::string_view name, std::string_view pattern) {
  size_t n = 0, p = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || (pattern[p] != '*' && sameFolded(pattern[p], name[n])))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // Mismatch: the latest star swallows one more character and matching resumes behind it. For
      // AAB against *AB, B fails on the second A, so n restarts at 1 and matches.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool hasPrefix(std::string_view name, std::string_view prefix) {
  if (prefix.size() > name.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (!sameFolded(name[i], prefix[i])) return false;
  return true;
}

bool matchesPattern(std::string_view name, std::string_view pattern) {
  // Without this an empty pattern would match every name, as hasPrefix accepts an empty prefix.
  if (pattern.empty()) return false;
  if (pattern.find_first_of("*?") != std::string_view::npos) return wildcardMatch(name, pattern);
  if (pattern.size() > name.size()) return false;
  for (size_t at = 0; at + pattern.size() <= name.size(); ++at)
    if (hasPrefix(name.substr(at), pattern)) return true;
  return false;
}

long findFrom(size_t count, long start, int step, const std::function<bool(size_t)>& match) {
  if (count == 0) return -1;
  const long n = static_cast<long>(count);
  // Wraps a start outside the range, negative too: -1 of 5 gives 4.
  long i = ((start % n) + n) % n;
  // The start itself is tried first. A step sharing a factor with count skips entries: 2 of 4 from
  // 0 sees only 0 and 2.
  for (long tried = 0; tried < n; ++tried) {
    if (match(static_cast<size_t>(i))) return i;
    i = ((i + step) % n + n) % n;
  }
  return -1;
}
