// Choosing the file to show: the path as the user sees it, and the alert of a load that
// gives no record.
#include "app/Chooser.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "core/files/SignalList.h"
#include "support/Boards.h"
#include "support/TempDir.h"
#include "support/Widgets.h"
#include "tables/Labels.h"

namespace {

// Start-up and File/Open alert the same way: the usual first line, then why in the user's
// words, and what a lengths file looks like only where the file was read as one.
TEST(AlertLoadError, UsualLineThenWhyThenTheShapeOfALengthsFile) {
  TempDir dir;
  AlertCatcher alerts;
  const std::string shape =
      "\nA lengths file has one signal per line: a name, blanks or tabs, a length (GND 912.142).";
  const struct {
    std::string path;
    std::string then;
  } cases[] = {
      {dir.write("word.lengths", "A word\n"),
       "\nLine 1: \"word\" stands where the length of \"A\" should be, a number such as 12.5." +
           shape},
      {dir.write("empty.lengths", ""), "\nThe file is empty." + shape},
      {dir.file("missing.lengths"), "\nThe file does not exist."},
      {dir.write("x@1.sch", "<eagle><drawing><schematic/></drawing></eagle>"),
       "\nThis is an EAGLE schematic, not a board: pick the board (.brd) instead."},
      {dir.write("x.kicad_sch", "(kicad_sch (version 20230121))"),
       "\nThis is a KiCad schematic, not a board: pick the board (.kicad_pcb) instead."},
      {dir.write("b.brd", "<eagle><drawing><board><signals><signal name=\"@\"/></signals>"),
       "\nEAGLE board: not complete or damaged at line 1: no element found"},
      {dir.write("photo.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)),
       "\nThis is a PNG picture, not a board or a lengths file: pick a KiCad board (.kicad_pcb), "
       "an EAGLE board (.brd) or a lengths file instead."},
  };
  for (const auto& c : cases) {
    ReadInfo info;
    ASSERT_EQ(loadSignals(c.path, &info), 0);
    alertLoadError(c.path, info);
    ASSERT_FALSE(alerts.texts.empty());
    EXPECT_EQ(alerts.texts.back(),
              "Could not read signals/lengths from '" + alertPath(c.path) + "'" + c.then);
  }
  EXPECT_EQ(alerts.texts.size(), std::size(cases));
}

// The chooser gives back an absolute path; the user sees it as they picked it: below the
// working directory relative to it, anywhere else whole, never as "../../usr/...".
TEST(PathAsGiven, RelativeBelowTheWorkingDirectoryWholeElsewhere) {
  const struct {
    const char* absolute;
    const char* cwd;
    const char* shown;
  } cases[] = {
      {"/home/u/proj/board.lengths", "/home/u/proj", "board.lengths"},
      {"/home/u/proj/out/board.lengths", "/home/u/proj", "out/board.lengths"},
      {"/usr/share/kicad/demos/video/video.kicad_pcb", "/home/u/proj",
       "/usr/share/kicad/demos/video/video.kicad_pcb"},
      {"/home/u/project2/b.lengths", "/home/u/proj", "/home/u/project2/b.lengths"},
      {"/home/u/b.lengths", "/home/u/proj", "/home/u/b.lengths"},
      {"/etc/b.lengths", "/", "/etc/b.lengths"},
      {"/home/u/proj", "/home/u/proj", "/home/u/proj"},
      {"/x/b.lengths", "", "/x/b.lengths"},
  };
  for (const auto& c : cases) EXPECT_EQ(pathAsGiven(c.absolute, c.cwd), c.shown) << c.absolute;
}

}  // namespace
