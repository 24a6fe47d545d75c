// The main menu and its commands, on real FLTK widgets.
// Before any FLTK header: X11's None macro would break gtest's headers.
#include <gtest/gtest.h>

#include "app/Menu.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>

#include "app/App.h"
#include "app/FindBar.h"
#include "app/IntroViewer.h"
#include "support/Widgets.h"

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
const MenuRow expectedMenu[mainMenuSize] = {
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
  // Installed as start-up installs it: a copy, so that find_item walks the real nesting.
  Fl_Menu_Item copy[mainMenuSize];
  std::copy(mainMenu, mainMenu + mainMenuSize, copy);
  Fl_Menu_Bar bar(0, 0, 400, 25);
  bar.menu(copy);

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
  EXPECT_TRUE(std::regex_match(version, std::regex("Version of [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}")))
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
