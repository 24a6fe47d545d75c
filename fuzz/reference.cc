#include "reference.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>

namespace {

// The six characters the classic "C" ctype table calls space; NUL and bytes above 127 are
// ordinary name characters.
bool isBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Skips whitespace; false when the input ends first (the extraction then fails).
bool skipBlanks(const unsigned char* data, size_t size, size_t& pos) {
  while (pos < size && isBlank(data[pos])) ++pos;
  return pos < size;
}

float convert(const std::string& text, bool& ok) {
  // The C locale explicitly: the harness may run after something called setlocale.
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  char* end = nullptr;
  const float v = strtof_l(text.c_str(), &end, c);
  ok = end != text.c_str() && *end == '\0' && !std::isinf(v);
  return v;
}

}  // namespace

bool referenceLength(const unsigned char* data, size_t size, size_t& pos, float& value) {
  if (!skipBlanks(data, size, pos)) return false;
  // The characters a float extraction takes in the C locale: an optional sign, digits with
  // at most one decimal point, then - only once a digit was seen - an 'e' or 'E' with an
  // optional sign and digits. Anything else ends the number without consuming it; hex
  // prefixes, "inf" and "nan" are not part of this grammar.
  std::string taken;
  size_t p = pos;
  if (data[p] == '+' || data[p] == '-') taken += static_cast<char>(data[p++]);
  bool digit = false, point = false, exponent = false;
  while (p < size) {
    const unsigned char c = data[p];
    if (isDigit(c)) {
      digit = true;
    } else if (c == '.' && !point && !exponent) {
      point = true;
    } else if ((c == 'e' || c == 'E') && digit && !exponent) {
      exponent = true;
      taken += 'e';
      ++p;
      if (p < size && (data[p] == '+' || data[p] == '-')) taken += static_cast<char>(data[p++]);
      continue;
    } else {
      break;
    }
    taken += static_cast<char>(c);
    ++p;
  }
  // Running into the end of the input sets eofbit: the record does not count even when
  // the text is a good number.
  if (p == size) return false;
  bool ok = false;
  value = convert(taken, ok);
  if (!ok) return false;
  pos = p;
  return true;
}

std::vector<RefRecord> referenceRecords(const unsigned char* data, size_t size) {
  std::vector<RefRecord> out;
  size_t pos = 0;
  for (;;) {
    if (!skipBlanks(data, size, pos)) break;
    const size_t start = pos;
    while (pos < size && !isBlank(data[pos])) ++pos;
    if (pos == size) break;  // a name that ends the file sets eofbit
    RefRecord r{std::string(reinterpret_cast<const char*>(data) + start, pos - start), 0.0f};
    if (!referenceLength(data, size, pos, r.length)) break;
    out.push_back(std::move(r));
  }
  return out;
}
