// The intro viewer and its text, on real FLTK widgets.
// Before any FLTK header: X11's None macro would break gtest's headers.
#include <gtest/gtest.h>

#include "app/IntroViewer.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/Widgets.h"

namespace {

// The buffer's whole text; Fl_Text_Buffer::text() hands over a malloc'd copy.
std::string bufferText(Fl_Text_Display& display) {
  char* text = display.buffer()->text();
  std::string copy = text;
  free(text);
  return copy;
}

// The display's first visible line (1-based); FLTK keeps it protected.
struct TopLine : Fl_Text_Display {
  static int of(const Fl_Text_Display& display) { return display.*(&TopLine::mTopLineNum); }
};

// Characters, not bytes, in a UTF-8 text; -1 when the bytes are not well-formed UTF-8,
// which the display would show as garbage in place of the umlauts.
int utf8Characters(const std::string& text) {
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > text.size()) return -1;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return -1;
    i += length;
  }
  return count;
}

std::vector<std::string> blocksOf(const std::string& text) {
  std::vector<std::string> blocks;
  std::string::size_type start = 0, end;
  while ((end = text.find("\n\n", start)) != std::string::npos) {
    blocks.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  blocks.push_back(text.substr(start));
  return blocks;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(IntroText, HasFiveBlocksAndNoTrailingLineBreak) {
  const std::string text = introText;
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  const std::vector<std::string> blocks = blocksOf(text);
  ASSERT_EQ(blocks.size(), 5u);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i + 1));
    // Exactly one empty line between blocks: no block begins or ends with a further one.
    ASSERT_FALSE(blocks[i].empty());
    EXPECT_NE(blocks[i].front(), '\n');
    EXPECT_NE(blocks[i].back(), '\n');
  }
}

TEST(IntroText, IsWellFormedUtf8OfAboutTwoThousandTwoHundredCharacters) {
  const int characters = utf8Characters(introText);
  EXPECT_GE(characters, 2100);
  EXPECT_LE(characters, 2300);
}

TEST(IntroText, ExplainsTheScriptsAndEndsWithTheContactYear) {
  const std::vector<std::string> blocks = blocksOf(introText);
  ASSERT_EQ(blocks.size(), 5u);
  const std::string& how = blocks[1];
  for (const char* name : {"'length.ulp'", "'length-freq-ri.ulp'", "'netdump.ulp'",
                           "'run netdump.ulp'", "F5", "netspan"}) {
    EXPECT_TRUE(contains(how, name)) << "block 2 lacks " << name;
  }
  const std::string& contact = blocks[4];
  EXPECT_EQ(contact.find('\n'), std::string::npos) << "the contact is one line";
  ASSERT_GE(contact.size(), 4u);
  EXPECT_EQ(contact.substr(contact.size() - 4), "2020");
  // The contact names the project; no mail or web address to go stale.
  for (const char* address : {"@", "http", "www."})
    EXPECT_FALSE(contains(contact, address)) << contact;
}

struct MenuEntry {
  const char* text;
  int shortcut;
  bool closes;  // callback closeCB with the viewer as data
  int flags;
};

TEST(SimpleViewer, MenuHasOnlyFileClose) {
  NoCurrentGroup noCurrentGroup;
  SimpleViewer viewer(640, 400, "Info Text");
  const MenuEntry expected[] = {
      {"File", 0, false, FL_SUBMENU},
      {"Close", FL_ALT + 'c', true, 0},
      {nullptr, 0, false, 0},
      {nullptr, 0, false, 0},
  };
  const Fl_Menu_Item* menu = viewer.menuBar.menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(viewer.menuBar.size(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const Fl_Menu_Item& item = menu[i];
    if (expected[i].text == nullptr)
      EXPECT_EQ(item.text, nullptr);
    else
      EXPECT_STREQ(item.text, expected[i].text);
    EXPECT_EQ(item.shortcut_, expected[i].shortcut);
    EXPECT_EQ(item.callback_, expected[i].closes ? &SimpleViewer::closeCB : nullptr);
    EXPECT_EQ(item.user_data_, expected[i].closes ? &viewer : nullptr);
    EXPECT_EQ(item.flags, expected[i].flags);
  }
  EXPECT_EQ(viewer.menuBar.find_item("File/Close"), &menu[1]);
}

// Delivers Alt+C the way FLTK passes on a key the focused widget does not take.
void pressAltC(SimpleViewer& viewer) {
  static char c[] = "c";
  Fl::e_keysym = 'c';
  Fl::e_state = FL_ALT;
  Fl::e_text = c;
  Fl::e_length = 1;
  Fl::handle(FL_SHORTCUT, &viewer);
  Fl::e_state = 0;
}

TEST(SimpleViewer, EveryWayToCloseHidesButKeepsTheViewer) {
  struct Way {
    const char* name;
    std::function<void(SimpleViewer&)> close;
  };
  const Way ways[] = {
      {"closeCB", [](SimpleViewer& v) { SimpleViewer::closeCB(&v.menuBar, &v); }},
      {"File/Close picked",
       [](SimpleViewer& v) { v.menuBar.picked(v.menuBar.find_item("File/Close")); }},
      {"Alt+C", pressAltC},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    NoCurrentGroup noCurrentGroup;
    SimpleViewer viewer(640, 400, "Info Text");
    viewer.textWidget.appendText("kept");
    viewer.show();
    settle();
    ASSERT_TRUE(viewer.shown());
    way.close(viewer);
    settle();
    EXPECT_FALSE(viewer.shown());
    EXPECT_EQ(bufferText(viewer.textWidget), "kept");
  }
}

TEST(SimpleViewer, TextWidgetTakesEveryResizeBelowAFixedMenuBar) {
  NoCurrentGroup noCurrentGroup;
  SimpleViewer viewer(640, 400, "Info Text");
  viewer.textWidget.appendText(introText);
  viewer.show();
  settle();
  const int linesAtFullWidth = viewer.textWidget.count_lines(
      0, viewer.textWidget.buffer()->length(), true);

  struct Size {
    int w, h;
  };
  for (const Size& size : {Size{640, 400}, Size{400, 300}, Size{900, 600}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    viewer.size(size.w, size.h);
    settle();
    const Fl_Widget& bar = viewer.menuBar;
    const Fl_Widget& text = viewer.textWidget;
    EXPECT_EQ(bar.x(), 0);
    EXPECT_EQ(bar.y(), 0);
    EXPECT_EQ(bar.w(), size.w);
    EXPECT_EQ(bar.h(), 25);
    EXPECT_EQ(text.x(), 0);
    EXPECT_EQ(text.y(), 25);
    EXPECT_EQ(text.w(), size.w);
    EXPECT_EQ(text.h(), size.h - 25);
    if (size.w < 640) {
      // Wrapped anew at the narrower bounds, so the same text needs more lines.
      EXPECT_GT(viewer.textWidget.count_lines(0, viewer.textWidget.buffer()->length(), true),
                linesAtFullWidth);
    }
  }
}

TEST(TextWidget, AppendTextAddsNothingBetweenAndClearTextEmpties) {
  NoCurrentGroup noCurrentGroup;
  TextWidget widget(0, 0, 300, 200);
  ASSERT_EQ(widget.buffer(), widget.textBuffer);
  widget.appendText("first line\n");
  widget.appendText("second");
  EXPECT_EQ(bufferText(widget), "first line\nsecond");
  widget.clearText();
  EXPECT_EQ(widget.buffer()->length(), 0);
}

// Start-up's sequence: fill, scroll to the top, and show later through Info/Intro.
TEST(SimpleViewer, ShowsTheFirstLineAtTopAndKeepsTheScrollPositionWhenShownAgain) {
  NoCurrentGroup noCurrentGroup;
  SimpleViewer viewer(640, 400, "Info Text");
  viewer.textWidget.appendText(introText);
  viewer.textWidget.scroll(0, 0);
  viewer.redraw();
  viewer.show();
  settle();
  EXPECT_EQ(TopLine::of(viewer.textWidget), 1);

  viewer.textWidget.scroll(4, 0);
  settle();
  ASSERT_EQ(TopLine::of(viewer.textWidget), 4);
  SimpleViewer::closeCB(&viewer.menuBar, &viewer);
  settle();
  viewer.show();
  settle();
  EXPECT_EQ(TopLine::of(viewer.textWidget), 4);
}

}  // namespace
