// Text as FLTK labels must be given it, so that names and paths draw exactly as written.
#pragma once

#include <FL/Enumerations.H>

#include <cstddef>
#include <string>

// Where a text is shown decides which characters FLTK would read as markup.
enum class LabelUse {
  button,  // '@' starts a symbol and '&' marks a shortcut
  box,     // '@' starts a symbol (alert texts, plain boxes)
};

// text with every markup character of use doubled, so it draws as itself.
std::string escapeLabel(const std::string& text, LabelUse use);

// A signal name made safe for a button label: drawn as written, no keyboard shortcut made
// from the name, and no more than the last maxLabelBytes of a huge name.
std::string literalLabel(const std::string& text);
constexpr size_t maxLabelBytes = 1024;

// The label type of names on buttons: names stand right-aligned, so one wider than its room
// loses its head, and an ellipsis stands where it is cut ("DDR3_RST" reads "…R3_RST"): whole
// characters only, never the sliver of a letter that reads as another or as part of a light.
Fl_Labeltype nameLabelType();
// What that label type draws of label (markup doubled, as literalLabel makes it) in room
// pixels of the current font: the label itself when it fits, else an ellipsis and the
// longest tail of whole characters that fits beside it.
std::string shownName(const char* label, int room);

// A signal name as a tooltip must be given it: tooltips read '@' as a symbol, not '&'.
// The head of the name, where the clipped label loses it; at most maxLabelBytes of it.
std::string tooltipText(const std::string& name);

// A path as alert boxes must be given it: "boards/@v2.lengths" would otherwise lose its tail.
// A path wider than maxAlertPathWidth pixels in the alerts' font is cut in the middle, at an
// ellipsis: alerts grow with their text, and a deep path would make one wider than a screen.
std::string alertPath(const std::string& path);
constexpr int maxAlertPathWidth = 720;
