/*
 * Makes bytes from a file fit one line of output, either shortened for a message or whole with its
 * separators replaced.
 */
#include "core/files/Quoting.h"

std::string cutText(std::string_view text) {
  std::string out;
  size_t chars = 0, i = 0;
  while (i < text.size() && chars < quotedChars) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xC3 starts with bits 110, so 2. A stray 0x80 gives 0 and
    // ends as '?', using up just that byte.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool whole = n > 0 && i + n <= text.size();
    for (size_t k = 1; whole && k < n; ++k)
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!whole || c < 0x20 || c == 0x7F) {
      out += '?';
      n = 1;
    } else {
      out.append(text, i, n);
    }
    i += n;
    ++chars;
  }
  if (i < text.size()) out += "...";
  return out;
}

std::string quote(std::string_view text, char mark) { return mark + cutText(text) + mark; }

std::string fieldText(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c == '\t')
      out += "{tab}";
    else if (c == '\n' || c == '\r')
      out += "{return}";
    else
      out += c;
  }
  return out;
}
