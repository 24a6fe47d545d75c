/*
 * Turns the raw contents of a board string into its value in one pass: letter and quote escapes go
 * through a table that RuleLexer shares, numeric ones are handled here.
 */
#include "core/kicad/SExpr.h"

namespace sexpr {

namespace {

inline bool isOctal(char c) { return c >= '0' && c <= '7'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int escapedCharacter(char e) {
  switch (e) {
    case '"':
    case '\\':
      return e;
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    default:
      return -1;
  }
}

// Clears out first, so raw must not view out's own storage; no escape decodes to more bytes than
// it takes, so one reserve suffices.
void decodeString(std::string_view raw, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // A lone backslash at the end has nothing to escape and is kept.
    if (c != '\\' || i + 1 == raw.size()) {
      out += c;
      continue;
    }
    const char e = raw[++i];
    if (const int c = escapedCharacter(e); c >= 0) {
      out += static_cast<char>(c);
      continue;
    }
    switch (e) {
      case 'x': {
        int value = 0, digits = 0;
        while (digits < 2 && i + 1 < raw.size() && hexValue(raw[i + 1]) >= 0) {
          value = value * 16 + hexValue(raw[++i]);
          ++digits;
        }
        // With no hex digit after it, \x gives a plain x and loses its backslash.
        out += digits ? static_cast<char>(value) : 'x';
        break;
      }
      default:
        if (isOctal(e)) {
          int value = e - '0', digits = 1;
          while (digits < 3 && i + 1 < raw.size() && isOctal(raw[i + 1])) {
            value = value * 8 + (raw[++i] - '0');
            ++digits;
          }
          // Three octal digits can exceed a byte: \777 is 511, cut to 255.
          out += static_cast<char>(value & 0xff);
        } else {
          // Not an escape: the backslash stays and the character is read as itself.
          out += '\\';
          // Steps back so the loop's ++i lands on this character again.
          --i;
        }
    }
  }
}

}  // namespace sexpr
