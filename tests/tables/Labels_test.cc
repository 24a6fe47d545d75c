// The one escaping rule for text FLTK draws: names on buttons, paths in alerts.
#include "tables/Labels.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <gtest/gtest.h>
// After gtest: this pulls in Xlib, whose macros (None, Bool) break gtest's headers.
#include <FL/fl_draw.H>

#include <string>
#include <utility>

namespace {

TEST(LiteralLabel, SymbolAndShortcutMarkersDrawAsThemselves) {
  const std::pair<const char*, const char*> cases[] = {{"GND@1", "GND@@1"}, {"@VCC", "@@VCC"},
                                                       {"R&D", "R&&D"},     {"A@B&&C", "A@@B&&&&C"},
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
  EXPECT_EQ(tooltipText(std::string(maxLabelBytes - 1, 'x') + "\xc3\xa4").size(),
            maxLabelBytes - 1);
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

// A name too wide for its room: an ellipsis and the longest tail of whole characters that
// fits beside it (a doubled markup character is one), whatever the font's widths.
TEST(ShownName, ATooWideNameLosesItsHeadAtAnEllipsis) {
  Fl::screen_count();  // opens the display, which measuring needs
  fl_font(FL_HELVETICA_BOLD, 14);
  const std::string ellipsis = "\xe2\x80\xa6";
  auto width = [](const std::string& text) {
    int w = 0, h = 0;
    fl_measure(text.c_str(), w, h, 1);
    return w;
  };
  for (const std::string label :
       {"DDR3_RST", "Net-(U1-PadFid1)", "GND@@1_LONG_NAME",
        "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", "R&&&&D_ABCDEF"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(shownName(label.c_str(), width(label)), label);  // fits: whole
    for (int room = width(ellipsis); room < width(label); room += 3) {
      const std::string shown = shownName(label.c_str(), room);
      ASSERT_EQ(shown.substr(0, 3), ellipsis) << room;
      const std::string tail = shown.substr(3);
      EXPECT_EQ(label.substr(label.size() - tail.size()), tail) << room;
      EXPECT_LE(width(shown), room);
      // The tail starts on a whole character, not inside a pair that draws one.
      const size_t cut = label.size() - tail.size();
      EXPECT_NE(static_cast<unsigned char>(label[cut]) & 0xC0, 0x80) << room;
      size_t markup = 0;
      while (markup < cut && (label[cut - 1 - markup] == '@' || label[cut - 1 - markup] == '&'))
        ++markup;
      EXPECT_EQ(markup % 2, 0u) << room << " " << shown;
      // And it is the longest: one more character would not fit.
      size_t more = cut - 1;
      while (more > 0 && (static_cast<unsigned char>(label[more]) & 0xC0) == 0x80) --more;
      if (more > 0 && (label[more] == '@' || label[more] == '&') && label[more - 1] == label[more])
        --more;
      EXPECT_GT(width(ellipsis + label.substr(more)), room) << room;
    }
  }
}

// Keeps the width of the modal box once it is up, and closes it.
void closeAndMeasure(void* width) {
  if (Fl_Window* box = Fl::modal()) {
    *static_cast<int*>(width) = box->w();
    box->hide();
  } else {
    Fl::repeat_timeout(0.005, closeAndMeasure, width);
  }
}

// An alert grows with its longest line: a deep path is cut in the middle so the box fits a
// 1600-pixel screen, keeping the path's start, its file name and its literal characters.
TEST(AlertPath, LongPathsLoseTheirMiddleNotTheScreen) {
  std::string deep = "/home/@user";
  while (deep.size() < 3000) deep += "/a-rather-long-folder-name-\xc3\xa4";
  deep += "/board@v2.lengths";
  const std::string cut = alertPath(deep);
  EXPECT_EQ(cut.substr(0, 12), "/home/@@user");
  EXPECT_EQ(cut.substr(cut.size() - 18), "/board@@v2.lengths");
  EXPECT_NE(cut.find("\xe2\x80\xa6"), std::string::npos) << cut;
  fl_font(FL_HELVETICA, 14);
  int w = 0, h = 0;
  fl_measure(cut.c_str(), w, h, 1);
  EXPECT_LE(w, maxAlertPathWidth);
  EXPECT_GT(w, maxAlertPathWidth - 40);  // cut no more than needed
  // No cut inside a UTF-8 character: both bytes of every \xc3\xa4 stay together.
  for (size_t i = 0; i < cut.size(); ++i) {
    if (cut[i] == '\xc3') {
      EXPECT_EQ(cut.substr(i, 2), "\xc3\xa4") << i;
    } else if (cut[i] == '\xa4') {
      EXPECT_EQ(cut.substr(i - 1, 2), "\xc3\xa4") << i;
    }
  }
  EXPECT_EQ(alertPath("boards/@v2.lengths"), "boards/@@v2.lengths");  // short ones stay whole

  // The real box: measured as it is shown, then closed.
  int width = 0;
  Fl::add_timeout(0.0, closeAndMeasure, &width);
  fl_alert("%s", ("Could not read signals/lengths from '" + cut + "'").c_str());
  Fl::remove_timeout(closeAndMeasure, &width);
  EXPECT_GT(width, 0);
  EXPECT_LE(width, 1600);
}

}  // namespace
