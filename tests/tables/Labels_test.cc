// The one escaping rule for text FLTK draws: names on buttons, paths in alerts.
#include "tables/Labels.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>
// After gtest: this pulls in Xlib, whose macros (None, Bool) break gtest's headers.
#include <FL/fl_draw.H>

#include <string>
#include <utility>

namespace {

TEST(LiteralLabel, SymbolAndShortcutMarkersDrawAsThemselves) {
  const std::pair<const char*, const char*> cases[] = {
      {"GND@1", "GND@@1"}, {"@VCC", "@@VCC"}, {"R&D", "R&&D"}, {"A@B&&C", "A@@B&&&&C"},
      {"N$9", "N$9"},      {"", ""}};
  for (const auto& [name, label] : cases) EXPECT_EQ(literalLabel(name), label);
}

TEST(LiteralLabel, HugeNamesKeepTheirVisibleTail) {
  const std::string tail = "\xc3\xa4@END";
  const std::string huge = std::string(10 << 20, 'N') + tail;
  const std::string label = literalLabel(huge);
  EXPECT_LE(label.size(), 2 * maxLabelBytes);
  EXPECT_EQ(label.substr(label.size() - 7), "\xc3\xa4@@END");
  // A cut never lands inside a UTF-8 character.
  const std::string umlauts = std::string(1, 'x') + [] {
    std::string s;
    for (size_t i = 0; i < maxLabelBytes; ++i) s += "\xc3\xa4";
    return s;
  }();
  const std::string cut = literalLabel(umlauts);
  EXPECT_EQ(static_cast<unsigned char>(cut[0]), 0xc3);
  EXPECT_EQ(cut.size() % 2, 0u);
}

TEST(TooltipText, WholeNamesWithOnlyTheSymbolMarkerDoubled) {
  // Tooltips read '@' as a symbol but '&' as itself.
  const std::pair<const char*, const char*> cases[] = {
      {"PB8/SATA-PWR-EN", "PB8/SATA-PWR-EN"}, {"GND@1", "GND@@1"}, {"R&D", "R&D"}, {"", ""}};
  for (const auto& [name, tip] : cases) EXPECT_EQ(tooltipText(name), tip);
  // A huge name: its head, where the label loses it, cut on a whole character.
  const std::string tip = tooltipText("\xc3\xa4HEAD" + std::string(10 << 20, 'N'));
  EXPECT_LE(tip.size(), maxLabelBytes);
  EXPECT_EQ(tip.substr(0, 6), "\xc3\xa4HEAD");
  EXPECT_EQ(tooltipText(std::string(maxLabelBytes - 1, 'x') + "\xc3\xa4").size(), maxLabelBytes - 1);
}

TEST(AlertPath, AlertsDrawPathsLiterally) {
  Fl::screen_count();  // opens the display, which measuring needs
  fl_font(FL_HELVETICA, 14);
  for (const std::string path :
       {"boards/@v2.lengths", "@start", "end@", "a@@b", "100%s%n.lengths", "R&D/x"}) {
    const std::string shown = "error in stat('" + alertPath(path) + "')";
    const std::string literal = "error in stat('" + path + "')";
    int w = 0, h = 0;
    fl_measure(shown.c_str(), w, h, 1);
    EXPECT_EQ(w, static_cast<int>(fl_width(literal.c_str()) + 0.5)) << path;
  }
}

}  // namespace
