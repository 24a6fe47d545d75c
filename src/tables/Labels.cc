#include "tables/Labels.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <vector>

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

namespace {
constexpr const char* ellipsis = "\xe2\x80\xa6";  // U+2026

int drawnWidth(const std::string& text) {
  int w = 0, h = 0;
  fl_measure(text.c_str(), w, h, 1);
  return w;
}

void drawName(const Fl_Label* label, int X, int Y, int W, int H, Fl_Align align) {
  fl_font(label->font, label->size);
  fl_color(label->color);
  fl_draw(shownName(label->value, W).c_str(), X, Y, W, H, align, label->image);
}

void measureName(const Fl_Label* label, int& W, int& H) {
  fl_font(label->font, label->size);
  fl_measure(label->value, W, H, 1);
}
}  // namespace

std::string shownName(const char* label, int room) {
  const std::string text = label ? label : "";
  if (drawnWidth(text) <= room) return text;
  // Where a cut may fall: not inside a UTF-8 character, nor between the two characters
  // of a doubled markup character, which draw one.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (continuationByte(text, i)) continue;
    starts.push_back(i);
    if ((text[i] == '@' || text[i] == '&') && i + 1 < text.size() && text[i + 1] == text[i]) ++i;
  }
  starts.push_back(text.size());
  // The first start whose tail fits beside the ellipsis; the tail shrinks as it moves on.
  size_t lo = 0, hi = starts.size() - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (drawnWidth(ellipsis + text.substr(starts[mid])) <= room)
      hi = mid;
    else
      lo = mid + 1;
  }
  return ellipsis + text.substr(starts[lo]);
}

Fl_Labeltype nameLabelType() {
  static const Fl_Labeltype type = [] {
    Fl::set_labeltype(FL_FREE_LABELTYPE, drawName, measureName);
    return FL_FREE_LABELTYPE;
  }();
  return type;
}

std::string tooltipText(const std::string& name) {
  // A tooltip is left-aligned: of a huge name only the head can be seen.
  size_t end = std::min(name.size(), maxLabelBytes);
  while (end < name.size() && end > 0 && continuationByte(name, end)) --end;
  return escapeLabel(name.substr(0, end), LabelUse::box);
}

std::string alertPath(const std::string& path) {
  // An alert box is as wide as its longest line, whatever the screen: a path wider than
  // maxAlertPathWidth loses its middle, so that its start and its file name stay in view.
  Fl::screen_count();  // opens the display, which measuring needs
  fl_font(fl_message_font_, fl_message_size_ == -1 ? FL_NORMAL_SIZE : fl_message_size_);
  if (fl_width(path.c_str(), static_cast<int>(path.size())) <= maxAlertPathWidth)
    return escapeLabel(path, LabelUse::box);
  const char* const ellipsis = "\xe2\x80\xa6";  // U+2026
  const double half = (maxAlertPathWidth - fl_width(ellipsis)) / 2;
  std::vector<size_t> starts;  // of every UTF-8 character, and the end
  for (size_t i = 0; i < path.size(); ++i)
    if (!continuationByte(path, i)) starts.push_back(i);
  starts.push_back(path.size());
  auto width = [&](size_t from, size_t to) {
    return fl_width(path.c_str() + from, static_cast<int>(to - from));
  };
  // The most characters from each end that fit in half the width.
  size_t lo = 0, hi = starts.size() - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (width(0, starts[mid]) <= half)
      lo = mid;
    else
      hi = mid - 1;
  }
  const size_t headEnd = starts[lo];
  lo = 0, hi = starts.size() - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (width(starts[starts.size() - 1 - mid], path.size()) <= half)
      lo = mid;
    else
      hi = mid - 1;
  }
  const size_t tailStart = std::max(headEnd, starts[starts.size() - 1 - lo]);
  return escapeLabel(path.substr(0, headEnd), LabelUse::box) + ellipsis +
         escapeLabel(path.substr(tailStart), LabelUse::box);
}
