#include "tables/Labels.h"

#include <algorithm>

std::string escapeLabel(const std::string& text, LabelUse use) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // A doubled markup character draws one plain character.
    if (ch == '@' || (ch == '&' && use == LabelUse::button)) out += ch;
    out += ch;
  }
  return out;
}

namespace {
bool continuationByte(const std::string& text, size_t i) {
  return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
}
}  // namespace

std::string literalLabel(const std::string& text) {
  // The X server refuses to draw a string of millions of glyphs (and Xlib then aborts the
  // program). Labels are right-aligned and clipped on the left, so only a name's tail can
  // ever be seen: keep a tail wider than any screen, starting on a whole UTF-8 character.
  size_t start = text.size() > maxLabelBytes ? text.size() - maxLabelBytes : 0;
  while (start > 0 && start < text.size() && continuationByte(text, start)) ++start;
  return escapeLabel(text.substr(start), LabelUse::button);
}

std::string tooltipText(const std::string& name) {
  // A tooltip is left-aligned: of a huge name only the head can be seen.
  size_t end = std::min(name.size(), maxLabelBytes);
  while (end < name.size() && end > 0 && continuationByte(name, end)) --end;
  return escapeLabel(name.substr(0, end), LabelUse::box);
}

std::string alertPath(const std::string& path) { return escapeLabel(path, LabelUse::box); }
