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

void decodeString(std::string_view raw, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '\\' || i + 1 == raw.size()) {
      out += c;
      continue;
    }
    const char e = raw[++i];
    switch (e) {
      case '"':
      case '\\':
        out += e;
        break;
      case 'a':
        out += '\x07';
        break;
      case 'b':
        out += '\x08';
        break;
      case 'f':
        out += '\x0c';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\x0b';
        break;
      case 'x': {
        int value = 0, digits = 0;
        while (digits < 2 && i + 1 < raw.size() && hexValue(raw[i + 1]) >= 0) {
          value = value * 16 + hexValue(raw[++i]);
          ++digits;
        }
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
          out += static_cast<char>(value & 0xff);
        } else {
          // Not an escape: the backslash stays and the character is read as itself.
          out += '\\';
          --i;
        }
    }
  }
}

}  // namespace sexpr
