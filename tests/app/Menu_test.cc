// The main menu and its commands, on real FLTK widgets.
// Before any FLTK header: X11's None macro would break gtest's headers.
#include <gtest/gtest.h>

#include "app/Menu.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/FindBar.h"
#include "app/IntroViewer.h"
#include "app/MatchWindow.h"
#include "core/files/SignalList.h"
#include "core/lengths/LengthRules.h"
#include "support/Boards.h"
#include "support/Files.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/Widgets.h"
#include "tables/Tables.h"

namespace {

void* data(intptr_t value) { return reinterpret_cast<void*>(value); }

// Points infoViewer at a test's viewer and never lets it dangle into the next test.
struct InfoViewerFor {
  explicit InfoViewerFor(SimpleViewer* viewer) { infoViewer = viewer; }
  ~InfoViewerFor() { infoViewer = nullptr; }
};

// FLTK reads FLTK_SCHEME when given no name; a test must leave the standard look behind.
struct StandardSchemeAfter {
  ~StandardSchemeAfter() { Fl::scheme("none"); }
};

struct MenuRow {
  const char* path;  // what find_item resolves to this entry; null for an end marker
  int shortcut;
  Fl_Callback* callback;
  void* userData;
  int flags;
};

// The whole menu as the user meets it. The paths check the nesting the end markers create.
const MenuRow expectedMenu[] = {
    {"File", 0, nullptr, nullptr, FL_SUBMENU},
    {"File/Open", FL_CTRL + 'o', openCB, nullptr, 0},
    {"File/Quit", FL_CTRL + 'q', quitCB, nullptr, 0},
    {nullptr, 0, nullptr, nullptr, 0},
    {"View", FL_F + 2, nullptr, nullptr, FL_SUBMENU},
    {"View/GUI scheme", 0, nullptr, nullptr, FL_SUBMENU | FL_MENU_DIVIDER},
    {"View/GUI scheme/Standard", 0, schemeCB, data(1), FL_MENU_RADIO | FL_MENU_VALUE},
    {"View/GUI scheme/Gtk+", 0, schemeCB, data(2), FL_MENU_RADIO},
    {"View/GUI scheme/Plastic", 0, schemeCB, data(3), FL_MENU_RADIO},
    {nullptr, 0, nullptr, nullptr, 0},
    {"View/Lengths", 0, nullptr, nullptr, FL_SUBMENU},
    {"View/Lengths/KiCad 6–7 DRC", 0, lengthRuleCB, data(1), FL_MENU_RADIO},
    {"View/Lengths/KiCad 8 DRC", 0, lengthRuleCB, data(2), FL_MENU_RADIO},
    {"View/Lengths/KiCad 9 DRC", 0, lengthRuleCB, data(3), FL_MENU_RADIO},
    {"View/Lengths/KiCad 10 DRC", 0, lengthRuleCB, data(4), FL_MENU_RADIO},
    {"View/Lengths/Copper tracks only", 0, lengthRuleCB, data(0), FL_MENU_RADIO},
    {nullptr, 0, nullptr, nullptr, 0},
    {"View/Unit", 0, nullptr, nullptr, FL_SUBMENU},
    {"View/Unit/Lengths in mm", 0, lengthUnitCB, data(0), FL_MENU_RADIO},
    {"View/Unit/Delays in ps", 0, lengthUnitCB, data(1), FL_MENU_RADIO},
    {nullptr, 0, nullptr, nullptr, 0},
    {"View/Signals through series parts", 0, seriesPartsCB, nullptr,
     FL_MENU_TOGGLE | FL_MENU_DIVIDER},
    {"View/Match groups", FL_CTRL + 'm', matchGroupsCB, nullptr, 0},
    {"View/Find signal", FL_CTRL + 'f', findCB, nullptr, 0},
    {nullptr, 0, nullptr, nullptr, 0},
    {"Info", 0, nullptr, nullptr, FL_SUBMENU},
    {"Info/Intro", 0, introCB, nullptr, 0},
    {"Info/About", 0, aboutCB, nullptr, 0},
    {nullptr, 0, nullptr, nullptr, 0},
    {nullptr, 0, nullptr, nullptr, 0},
};

TEST(MainMenu, EveryEntryMatchesTheMenuTheUserSees) {
  NoCurrentGroup noCurrentGroup;
  ASSERT_EQ(mainMenuSize, static_cast<int>(std::size(expectedMenu)));
  // Installed as start-up installs it: a copy, so that find_item walks the real nesting.
  std::vector<Fl_Menu_Item> copy(mainMenu, mainMenu + mainMenuSize);
  Fl_Menu_Bar bar(0, 0, 400, 25);
  bar.menu(copy.data());

  for (int i = 0; i < mainMenuSize; ++i) {
    const MenuRow& want = expectedMenu[i];
    const Fl_Menu_Item& item = mainMenu[i];
    SCOPED_TRACE("entry " + std::to_string(i) + " " + (want.path ? want.path : "(end)"));
    if (want.path == nullptr) {
      EXPECT_EQ(item.text, nullptr);
    } else {
      const char* slash = std::strrchr(want.path, '/');
      ASSERT_NE(item.text, nullptr);
      EXPECT_STREQ(item.text, slash ? slash + 1 : want.path);
      EXPECT_EQ(bar.find_item(want.path), &copy[i]);
    }
    EXPECT_EQ(item.shortcut_, want.shortcut);
    EXPECT_EQ(item.callback_, want.callback);
    EXPECT_EQ(item.user_data_, want.userData);
    EXPECT_EQ(item.flags, want.flags);
    // Zero means the menu bar's own font and size (bold 14) draw every item.
    EXPECT_EQ(item.labeltype_, 0);
    EXPECT_EQ(item.labelfont_, 0);
    EXPECT_EQ(item.labelsize_, 0);
    EXPECT_EQ(item.labelcolor_, 0u);
  }
}

// ---- View/Lengths ---------------------------------------------------------------------------

// A main window on a lengths file, then on path through reloadFile (as File/Open loads);
// the choices, the match window and the parts read go back to their start afterwards.
struct LengthsWindow : NoCurrentGroup {
  explicit LengthsWindow(const std::string& path) {
    EXPECT_TRUE(reloadFile(boardFile("feather-rp2040")));
    main = std::make_unique<MainWindow>("test");
    main->window->show();
    settle();
    EXPECT_TRUE(reloadFile(path)) << path;
    settle();
  }
  ~LengthsWindow() {
    destroyMatchWindow();
    main.reset();
    shownFile.forgetChoices();
    EXPECT_TRUE(reloadFile(boardFile("feather-rp2040")));  // a lengths file: no parts
    shownFile.forgetWatch();
  }
  // The installed item of rule, with its radio mark and label as the user meets them.
  Fl_Menu_Item* item(LengthRule rule) const {
    for (int i = 0; i < mainMenuSize; ++i) {
      Fl_Menu_Item& it = main->menuCopy[i];
      if (it.callback_ == lengthRuleCB && it.user_data_ == data(static_cast<intptr_t>(rule)))
        return &it;
    }
    ADD_FAILURE() << "no item for " << ruleKey(rule);
    return nullptr;
  }
  void choose(LengthRule rule) {
    main->menuBar->picked(item(rule));
    settle();
  }
  // The rules marked, in kAllRules order, by their keys.
  std::string marked() const {
    std::string keys;
    for (LengthRule rule : kAllRules)
      if (item(rule)->value()) keys += std::string(keys.empty() ? "" : " ") + ruleKey(rule);
    return keys;
  }
  std::unique_ptr<MainWindow> main;
};

std::string tooltipOf(Fl_Box* box) {
  box->handle(FL_ENTER);
  return box->tooltip() != nullptr ? box->tooltip() : "(none)";
}

const std::string viasBoard = std::string(NETSPAN_FIXTURES_DIR) + "/kicad/vias4.kicad_pcb";

TEST(LengthsMenu, ChoosingARuleRelabelsBothTablesTooltipsAndTheMatchWindowAtOnce) {
  LengthsWindow w(viasBoard);
  // THRU_F_IN1: a through via that the net enters on F.Cu and leaves on In1.Cu. KiCad 9
  // (the board's own) counts none of it, KiCad 8 F.Cu to In1.Cu, KiCad 6-7 its whole span.
  ASSERT_EQ(signalList[1].name, "THRU_F_IN1");
  clickLight(1);
  Signal& net = signalList[1];
  ASSERT_NE(net.selBox, nullptr);
  showMatchWindow();
  settle();

  // The board's own rule, chosen by nobody, is marked and named as this file's.
  EXPECT_EQ(w.marked(), "kicad9");
  EXPECT_STREQ(w.item(LengthRule::kicad9)->label(), "KiCad 9 DRC (this file)");
  EXPECT_STREQ(w.item(LengthRule::kicad6)->label(), "KiCad 6–7 DRC");
  for (LengthRule rule : kAllRules) EXPECT_TRUE(w.item(rule)->active()) << ruleKey(rule);
  EXPECT_STREQ(net.sigBox->label(), "20.00");
  EXPECT_EQ(tooltipOf(net.sigBox),
            "tracks 20.000 mm\n1 via 0.000 mm as the KiCad 9 DRC counts it; 0.226 mm physically\n"
            "pad-to-die 0.000 mm\ntotal 20.000 mm\nrule: KiCad 9 DRC");

  struct Step {
    LengthRule pick;
    std::optional<LengthRule> choice;  // what the pick leaves chosen
    const char* marked;
    const char* label;
    const char* viaLine;  // the tooltip's second line
  };
  const Step steps[] = {
      {LengthRule::kicad6, LengthRule::kicad6, "kicad6", "21.57",
       "1 via 1.570 mm as the KiCad 6–7 DRC counts it; 0.226 mm physically"},
      {LengthRule::kicad8, LengthRule::kicad8, "kicad8", "20.23", "1 via 0.226 mm"},
      {LengthRule::tracks, LengthRule::tracks, "tracks", "20.00", "vias not counted"},
      {LengthRule::kicad10, LengthRule::kicad10, "kicad10", "20.24", "1 via 0.244 mm"},
      // The file's own rule is the automatic choice again.
      {LengthRule::kicad9, std::nullopt, "kicad9", "20.00",
       "1 via 0.000 mm as the KiCad 9 DRC counts it; 0.226 mm physically"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(ruleKey(step.pick));
    w.choose(step.pick);
    EXPECT_EQ(shownFile.ruleChoice(), step.choice);
    EXPECT_EQ(w.marked(), step.marked);
    EXPECT_STREQ(w.item(LengthRule::kicad9)->label(), "KiCad 9 DRC (this file)");
    EXPECT_STREQ(net.sigBox->label(), step.label);
    EXPECT_STREQ(net.selBox->label(), step.label);
    const std::string rule = ruleTitle(step.pick);
    for (Fl_Box* box : {net.sigBox, net.selBox}) {
      const std::string tip = tooltipOf(box);
      EXPECT_NE(tip.find("\n" + std::string(step.viaLine) + "\n"), std::string::npos) << tip;
      EXPECT_NE(tip.find("\nrule: " + rule), std::string::npos) << tip;
    }
    EXPECT_EQ(shownFile.lengthRuleText(), rule);
    ASSERT_NE(matchWindow, nullptr);
    EXPECT_EQ(std::string(matchWindow->ruleLine->label()), "Lengths: " + rule);
    EXPECT_NE(matchWindow->report().find("\nLength rule\t" + rule + "\n"), std::string::npos);
  }
}

// vias4 beside a project whose class DDR (THRU_F_B and STUB) names a tuning profile: F.Cu
// 6 ps/mm, B.Cu 5.5, vias 7.654321 ps per mm of height; the other nets have none.
std::string boardWithProfile(TempDir& dir) {
  dir.write("vias4.kicad_pro", R"({"net_settings": {"meta": {"version": 5}, "classes": [
     {"name": "Default", "priority": 2147483647, "tuning_profile": ""},
     {"name": "DDR", "priority": 0, "tuning_profile": "DDR"}],
    "netclass_patterns": [{"netclass": "DDR", "pattern": "THRU_F_B"},
                          {"netclass": "DDR", "pattern": "STUB"}]},
   "tuning_profiles": {"tuning_profiles_impedance_geometric": [
     {"profile_name": "DDR", "type": 0, "target_impedance": 50.0,
      "enable_time_domain_tuning": true, "via_prop_delay": 7654321, "via_overrides": [],
      "layer_entries": [
        {"signal_layer": "F.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
         "width": 0, "diff_pair_gap": 0, "delay": 6000000},
        {"signal_layer": "B.Cu", "top_reference_layer": "", "bottom_reference_layer": "",
         "width": 0, "diff_pair_gap": 0, "delay": 5500000}]}]}})");
  return dir.write("vias4.kicad_pcb", readFile(viasBoard));
}

// The unit item's radio mark and whether it can be picked, as "mm on, ps off".
std::string unitItems(const LengthsWindow& w) {
  std::string out;
  for (int i = 0; i < mainMenuSize; ++i) {
    const Fl_Menu_Item& it = w.main->menuCopy[i];
    if (it.callback_ != lengthUnitCB) continue;
    out += std::string(out.empty() ? "" : ", ") + (it.user_data_ == data(0) ? "mm" : "ps") +
           (it.value() ? " marked" : "") + (it.active() ? " on" : " off");
  }
  return out;
}

void pickUnit(LengthsWindow& w, LengthUnit unit) {
  for (int i = 0; i < mainMenuSize; ++i) {
    Fl_Menu_Item& it = w.main->menuCopy[i];
    if (it.callback_ == lengthUnitCB && it.user_data_ == data(static_cast<intptr_t>(unit)))
      w.main->menuBar->picked(&it);
  }
  settle();
}

// Delays in ps only where the board gives a net one: under KiCad 10's rule with the
// project's profile. Both tables, the tooltips, the match window and its report follow; a
// net without a delay says so and takes no part in the arithmetic.
TEST(UnitMenu, DelaysInPsWhereTheProjectGivesThem) {
  TempDir dir;
  LengthsWindow w(boardWithProfile(dir));
  ASSERT_EQ(signalList[0].name, "THRU_F_B");
  ASSERT_EQ(signalList[1].name, "THRU_F_IN1");
  clickLight(0);
  clickLight(1);
  showMatchWindow();
  settle();
  // KiCad 9's rule, the board's own, knows no delays.
  EXPECT_EQ(unitItems(w), "mm marked on, ps off");
  w.choose(LengthRule::kicad10);
  EXPECT_EQ(unitItems(w), "mm marked on, ps on");
  EXPECT_STREQ(signalList[0].sigBox->label(), "21.60");

  pickUnit(w, LengthUnit::picoseconds);
  EXPECT_EQ(shownFile.unitChoice(), LengthUnit::picoseconds);
  EXPECT_EQ(unitItems(w), "mm on, ps marked on");
  for (Fl_Box* box : {signalList[0].sigBox, signalList[0].selBox}) {
    EXPECT_STREQ(box->label(), "127.28");
    EXPECT_EQ(tooltipOf(box),
              "tracks 115.000 ps\n1 via 12.278 ps\npad-to-die 0.000 ps\n"
              "total 127.278 ps (length 21.604 mm)\n"
              "tuning profile 'DDR' of net class 'DDR,Default'\n"  // DDR sets no values
              "rule: KiCad 10 DRC, time domain");
  }
  EXPECT_STREQ(signalList[1].sigBox->label(), "no delay");
  EXPECT_EQ(tooltipOf(signalList[1].selBox),
            "no delay: net class 'Default' names no tuning profile\nlength 20.244 mm\n"
            "rule: KiCad 10 DRC, time domain");
  ASSERT_NE(matchWindow, nullptr);
  EXPECT_EQ(std::string(matchWindow->ruleLine->label()), "Lengths: KiCad 10 DRC, delays in ps");
  const std::string report = matchWindow->report();
  EXPECT_NE(report.find("\nUnit\tps (KiCad 10's delays"), std::string::npos) << report;
  EXPECT_NE(report.find("\nLongest: THRU_F_B\t127.278\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nTHRU_F_IN1\tno delay\n"), std::string::npos) << report;

  // Back to lengths; and another rule leaves the board without delays, in mm whatever the
  // unit chosen.
  pickUnit(w, LengthUnit::millimetres);
  EXPECT_STREQ(signalList[0].sigBox->label(), "21.60");
  EXPECT_STREQ(signalList[1].sigBox->label(), "20.24");
  pickUnit(w, LengthUnit::picoseconds);
  w.choose(LengthRule::kicad9);
  EXPECT_EQ(unitItems(w), "mm marked on, ps off");
  EXPECT_STREQ(signalList[1].sigBox->label(), "20.00");
}

TEST(LengthsMenu, EagleBoardsAndLengthsFilesHaveNoChoiceAndSayWhatTheyCount) {
  TempDir dir;
  struct Case {
    std::string path;
    const char* marked;
    const char* tooltip;
    const char* rule;  // as the match window and its report name it
  };
  const Case cases[] = {
      {dir.write("b.brd", eagleBoard({{"A", {8}}, {"B", {2, 3}}})), "tracks",
       "copper tracks only: EAGLE's own length tools count no via", "copper tracks only"},
      {boardFile("imx233-olinuxino-maxi"), "", "as the file gives it", "as in the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A rule chosen for KiCad boards changes nothing here.
    shownFile.chooseRule(LengthRule::kicad6);
    LengthsWindow w(c.path);
    EXPECT_EQ(w.marked(), c.marked);
    for (LengthRule rule : kAllRules) {
      EXPECT_FALSE(w.item(rule)->active()) << ruleKey(rule);
      EXPECT_EQ(std::string(w.item(rule)->label()).find("this file"), std::string::npos);
    }
    EXPECT_EQ(tooltipOf(signalList[0].sigBox), c.tooltip);
    EXPECT_EQ(shownFile.lengthRuleText(), c.rule);
    showMatchWindow();
    EXPECT_EQ(std::string(matchWindow->ruleLine->label()), std::string("Lengths: ") + c.rule);
    EXPECT_NE(matchWindow->report().find(std::string("\nLength rule\t") + c.rule + "\n"),
              std::string::npos);
  }
}

TEST(SchemeCB, SwitchesToTheSchemeOfItsItem) {
  StandardSchemeAfter restore;
  struct Case {
    intptr_t userData;
    const char* before;  // a different scheme, so that the switch shows
    const char* after;   // what Fl::scheme() reports; FLTK reports its standard look as null
  };
  const Case cases[] = {
      {1, "plastic", nullptr},
      {2, "none", "gtk+"},
      {3, "gtk+", "plastic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("user data " + std::to_string(c.userData));
    Fl::scheme(c.before);
    schemeCB(nullptr, data(c.userData));
    if (c.after == nullptr) {
      EXPECT_EQ(Fl::scheme(), nullptr);
    } else {
      ASSERT_NE(Fl::scheme(), nullptr);
      EXPECT_STREQ(Fl::scheme(), c.after);
    }
  }
}

int shownWindows() {
  int count = 0;
  for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) ++count;
  return count;
}

TEST(IntroCB, ShowsTheOneIntroViewerAndShowingTwiceKeepsOne) {
  NoCurrentGroup noCurrentGroup;
  SimpleViewer viewer(640, 400, "Info Text");
  InfoViewerFor global(&viewer);
  ASSERT_FALSE(viewer.shown());

  for (int pick = 1; pick <= 2; ++pick) {
    SCOPED_TRACE("Info/Intro picked " + std::to_string(pick) + " time(s)");
    introCB(nullptr, nullptr);
    settle();
    EXPECT_TRUE(viewer.shown());
    EXPECT_TRUE(viewer.visible());
    EXPECT_EQ(shownWindows(), 1);
  }
}

TEST(AboutCB, ShowsMakerYearAndBuildDate) {
  AlertCatcher catcher;
  aboutCB(nullptr, nullptr);
  ASSERT_EQ(catcher.texts.size(), 1u);
  const std::string& text = catcher.texts[0];
  const std::string::size_type newline = text.find('\n');
  ASSERT_NE(newline, std::string::npos) << text;
  const std::string maker = text.substr(0, newline);
  const std::string version = text.substr(newline + 1);
  EXPECT_NE(maker.find("netspan"), std::string::npos) << maker;
  EXPECT_NE(maker.find("2020"), std::string::npos) << maker;
  // The compiler's build date, e.g. "Mar 28 2020" or "Mar  8 2020".
  EXPECT_TRUE(
      std::regex_match(version, std::regex("Version of [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}")))
      << version;
}

TEST(AboutFormat, TakesExactlyTheBuildDate) {
  const std::string format = aboutFormat;
  const std::string::size_type newline = format.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(format.substr(newline + 1), "Version of %s");
  // A stray conversion in the maker line would read past the one argument aboutCB passes.
  EXPECT_EQ(format.substr(0, newline).find('%'), std::string::npos);
}

// Quitting leaves through exit(): run in a fresh child so this process keeps its display.
TEST(QuitCBDeathTest, EndsTheProcessWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(quitCB(nullptr, nullptr), testing::ExitedWithCode(0), "");
}

}  // namespace
