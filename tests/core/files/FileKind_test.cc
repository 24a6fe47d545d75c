/*
 * Checks that a file's kind is decided by its bytes alone, and that loading it either replaces the
 * whole signal list or leaves it as it was. Table rows are written to a temporary file and go
 * through fileKind directly and then through loadSignals, whose count, list and ReadInfo must
 * agree with the row. The tests share the global signalList, so each table row first puts a known
 * record there, and an unchanged list then shows a refused load. Further tests cut the text short
 * to compare what a head tells with what the whole file tells, and a last one loads a real board
 * when it is present.
 */
#include "core/files/FileKind.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/Boards.h"
#include "support/Fixtures.h"
#include "support/SignalRecords.h"
#include "support/TempDir.h"

namespace {

// What listRecords must give after a refused load. It has to match the Signal assigned to
// signalList before each load, name and length alike, or every failing row would report a changed
// list.
const Records sentinel = {{"OLD", 7.0f}};

// One file content and all that is expected of it. Since empty records stand for a failed load, a
// row cannot describe a load that succeeds with no signals.
struct KindCase {
  const char* what;
  std::string content;
  // Expected both from fileKind and in info.kind. Files that are recognised but cannot be loaded,
  // such as pictures or KiCad schematics, still carry FileKind::lengths; what sets them apart is
  // the message.
  FileKind kind;
  Records records;     // empty: a failed load, the list stays as it was
  // A part of the message, not the whole of it. Where it is empty no wording is checked, but a row
  // without records must still give some reason, as the cut KiCad board does.
  const char* whyHas;  // "" when no message is due
};

// Every way into loadSignals: the reader is chosen by content, a lengths file keeps its
// rules, a board is all or nothing, and a file of another kind says what it is.
TEST(FileKinds, ChosenByContentAndLoadedAllOrNothing) {
  // The expected records follow from this: GND has two wires, 1.5 + 2.25 = 3.75; the second name
  // is written escaped and must come back as "R&D  2" with both blanks, and having no wires it is
  // listed with length 0 rather than left out.
  const std::string board = eagleBoard({{"GND", {1.5, 2.25}}, {"R&amp;D  2", {}}, {"N$1", {4}}});
  // Padding that follows the short binary signatures below. Rows that pass a length to std::string
  // do so because their literals hold NUL bytes, and a conversion without a length would end at
  // the first one.
  const std::string zeros(22, '\0');
  // A single bad spot must cost the whole load: the damaged wire row swaps only the first x2 value
  // for "oops", yet none of the three nets may reach the list. In the KiCad row the segment from
  // (0, 0) to (3, 4) gives GND its length 5, and net 0, whose name is empty, yields no record.
  const KindCase cases[] = {
      {"lengths file", "A 1\nB 2.5\n", FileKind::lengths, {{"A", 1}, {"B", 2.5f}}, ""},
      {"lengths file whose first name starts like a board",
       "(kicad_pcbx 1\nB 2\n",
       FileKind::lengths,
       {{"(kicad_pcbx", 1}, {"B", 2}},
       ""},
      {"lengths rules come first for a magic-looking start",
       "(module 1.5\nG04 2\n",
       FileKind::lengths,
       {{"(module", 1.5f}, {"G04", 2}},
       ""},
      {"XML that is not EAGLE stays a lengths file",
       "<?xml version=\"1.0\"?>\n<foo/>\n",
       FileKind::lengths,
       {},
       ""},
      {"EAGLE board, names whole, lengths in mm",
       board,
       FileKind::eagleBoard,
       {{"GND", 3.75f}, {"R&D  2", 0}, {"N$1", 4}},
       ""},
      {"EAGLE board behind a byte order mark, blanks and a comment",
       "\xEF\xBB\xBF \n<!-- saved by hand -->" + board.substr(board.find("<!DOCTYPE")),
       FileKind::eagleBoard,
       {{"GND", 3.75f}, {"R&D  2", 0}, {"N$1", 4}},
       ""},
      {"EAGLE board cut short",
       board.substr(0, board.size() / 2),
       FileKind::eagleBoard,
       {},
       "not complete"},
      {"EAGLE board with a damaged wire",
       board.substr(0, board.find("x2=")) + "x2=\"oops\"" + board.substr(board.find(" y2=")),
       FileKind::eagleBoard,
       {},
       "x2"},
      {"EAGLE schematic",
       "<eagle><drawing><schematic/></drawing></eagle>",
       FileKind::eagleBoard,
       {},
       "This is an EAGLE schematic, not a board: pick the board (.brd) instead."},
      {"EAGLE library",
       "<eagle><drawing><library/></drawing></eagle>",
       FileKind::eagleBoard,
       {},
       "This is an EAGLE library, not a board: pick a board (.brd) instead."},
      {"KiCad board",
       "(kicad_pcb (version 20221018) (generator pcbnew)\n  (net 0 \"\")\n  (net 1 \"GND\")\n"
       "  (segment (start 0 0) (end 3 4) (width 0.25) (layer \"F.Cu\") (net 1) (tstamp a))\n)\n",
       FileKind::kicadBoard,
       {{"GND", 5}},
       ""},
      {"KiCad board cut short",
       "(kicad_pcb (version 20221018) (net 0 \"\") (net 1 \"GND\")",
       FileKind::kicadBoard,
       {},
       ""},
      {"KiCad schematic",
       "(kicad_sch (version 20230121) (generator eeschema)\n",
       FileKind::lengths,
       {},
       "This is a KiCad schematic, not a board: pick the board (.kicad_pcb)"},
      {"KiCad symbol library",
       "(kicad_symbol_lib (version 20220914)\n",
       FileKind::lengths,
       {},
       "KiCad symbol library"},
      {"KiCad footprint",
       "(footprint \"R_0805\" (version 20221018)\n",
       FileKind::lengths,
       {},
       "KiCad footprint"},
      {"KiCad 5 footprint",
       "(module R_0805 (layer F.Cu)\n",
       FileKind::lengths,
       {},
       "KiCad footprint"},
      {"KiCad project",
       "{\n  \"board\": {\n    \"3dviewports\": []\n",
       FileKind::lengths,
       {},
       "KiCad project file: pick the board (.kicad_pcb) beside it"},
      {"KiCad board before KiCad 4",
       "PCBNEW-BOARD Version 1 date 2013\n",
       FileKind::lengths,
       {},
       "before KiCad 4"},
      {"old binary EAGLE file",
       std::string("\x10\x80\x00\x00", 4) + zeros,
       FileKind::lengths,
       {},
       "binary format of EAGLE 5"},
      {"Altium binary board",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + zeros,
       FileKind::lengths,
       {},
       "Altium"},
      {"Altium ASCII board",
       "|RECORD=Board|KIND=Protel_Advanced_PCB\n",
       FileKind::lengths,
       {},
       "Altium"},
      {"Gerber",
       "G04 #@! TF.GenerationSoftware,KiCad*\n%FSLAX46Y46*%\n",
       FileKind::lengths,
       {},
       "Gerber"},
      {"gzip archive",
       std::string("\x1F\x8B\x08\x00", 4) + zeros,
       FileKind::lengths,
       {},
       "compressed"},
      // Files picked by mistake are named as what they are.
      {"PNG picture",
       std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + zeros,
       FileKind::lengths,
       {},
       "This is a PNG picture, not a board or a lengths file: pick"},
      {"JPEG picture",
       std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + zeros,
       FileKind::lengths,
       {},
       "This is a JPEG picture"},
      {"GIF picture", "GIF89a\x01\0\x01\0" + zeros, FileKind::lengths, {}, "a GIF picture"},
      {"TIFF picture",
       std::string("II*\0\x08\0\0\0", 8) + zeros,
       FileKind::lengths,
       {},
       "a TIFF picture"},
      {"WebP picture",
       std::string("RIFF\x24\0\0\0WEBPVP8 ", 16) + zeros,
       FileKind::lengths,
       {},
       "a WebP picture"},
      {"a line that starts like a WebP picture but is too short to be one",
       "RIFF(\n",
       FileKind::lengths,
       {},
       ""},
      {"BMP picture",
       std::string("BM\x36\0\x0c\0\0\0\0\0\x36\0", 12) + zeros,
       FileKind::lengths,
       {},
       "a BMP picture"},
      {"SVG drawing",
       "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n",
       FileKind::lengths,
       {},
       "an SVG picture"},
      {"web page",
       "<!DOCTYPE html>\n<html><body>GND 1</body></html>\n",
       FileKind::lengths,
       {},
       "a web page (HTML)"},
      {"PDF document", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", FileKind::lengths, {}, "a PDF document"},
      {"program",
       std::string("\x7F"
                   "ELF\x02\x01\x01",
                   7) +
           zeros,
       FileKind::lengths,
       {},
       "a program (an ELF binary)"},
      {"UTF-16 text",
       std::string("\xFF\xFEG\0N\0D\0 \0"
                   "1\0\n\0",
                   14),
       FileKind::lengths,
       {},
       "UTF-16: save it as UTF-8"},
      {"other binary data",
       std::string("\x01\x02\x03\0\0", 5) + zeros,
       FileKind::lengths,
       {},
       "binary data, not text"},
  };
  TempDir dir;
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fileKind(c.content, true), c.kind);
    // Put back for each row, as a load that succeeded in the row before has replaced the list.
    signalList.assign(1, Signal{"OLD", 7.0f, nullptr, nullptr, 0, nullptr});
    ReadInfo info;
    // The file is called "f" in every row, with no extension, so nothing but the content can lead
    // to the right reader.
    const int32_t count = loadSignals(dir.write("f", c.content), &info);
    EXPECT_EQ(count, static_cast<int32_t>(c.records.size()));
    // A count of 0 alone would not show that the list was left untouched; a reader that stored
    // some records before failing is caught here.
    EXPECT_EQ(listRecords(), c.records.empty() ? sentinel : c.records);
    EXPECT_EQ(info.kind, c.kind);
    if (*c.whyHas) {
      EXPECT_NE(info.why.find(c.whyHas), std::string::npos) << info.why;
    }
    // A failure always says why; a lengths file nothing else recognises says where it
    // stopped, and only then is the lengths file's shape worth showing.
    EXPECT_EQ(info.why.empty(), !c.records.empty()) << info.why;
    // For example, the "RIFF(" row has kind lengths, no records and no expected wording, so
    // asLengths must be true. The cut KiCad board also lacks both, but its kind is kicadBoard, so
    // it must be false.
    EXPECT_EQ(info.asLengths, c.records.empty() && c.kind == FileKind::lengths && !*c.whyHas);
  }
}

// An EAGLE board's prolog may run far past the first bytes the reader looks at: a licence
// in a comment, a DOCTYPE with an internal subset whose literals and comments hold '>' and
// ']'. However long it is, the root element tells the kind.
TEST(FileKinds, LongXmlPrologsAreSteppedOver) {
  const std::string board = eagleBoard({{"GND", {1.5, 2.25}}, {"CLK", {4}}});
  // Drops the prolog that eagleBoard writes, so that each row can put its own in front of the root
  // element.
  const std::string root = board.substr(board.find("<eagle"));
  const Records nets = {{"GND", 3.75f}, {"CLK", 4}};
  std::string licence = "<!--\n";
  // At three times sniffBytes the comment is still open where the head ends, even with the
  // declaration before it. The bracketed words are there to be mistaken for tags or for a subset.
  while (licence.size() < 3 * sniffBytes)
    licence += "  Permission is granted <to> copy [this] board, with or without changes.\n";
  licence += "-->\n";
  std::string subset = "<!DOCTYPE eagle SYSTEM \"eagle.dtd\" [\n";
  while (subset.size() < 2 * sniffBytes)
    subset +=
        "  <!ENTITY note \"a ] and a > inside a literal\">\n"
        "  <!-- ] > in a comment -->\n  <?pi ] > in an instruction?>\n"
        "  <!ATTLIST signal class CDATA '0>'>\n";
  subset += "]>\n";
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  // Longer than the head by itself, so a head that starts in these blanks holds no element at all.
  const std::string blanks(sniffBytes + 7, ' ');
  // The rows that expect FileKind::lengths must load nothing. That includes the last one, where "A
  // 1" and "B 2" follow the comment: stepping over a prolog serves to find a root element, and
  // does not turn the rest into a lengths file. The row that never ends loses the final four
  // characters of the licence, which are its "-->" and line break.
  const struct {
    const char* what;
    std::string content;
    FileKind kind;
    Records records;
    const char* whyHas;
  } cases[] = {
      {"a licence comment", declaration + licence + root, FileKind::eagleBoard, nets, ""},
      {"a DOCTYPE with a long internal subset", declaration + subset + root, FileKind::eagleBoard,
       nets, ""},
      {"all of it behind a byte order mark",
       "\xEF\xBB\xBF" + declaration + licence + "<?pi x?>" + blanks + subset + licence + root,
       FileKind::eagleBoard, nets, ""},
      {"blanks between declaration and root", declaration + blanks + "\n" + root,
       FileKind::eagleBoard, nets, ""},
      {"another program's XML behind a long prolog",
       declaration + licence + "<IPC-2581/>\n",
       FileKind::lengths,
       {},
       "IPC-2581"},
      {"a prolog that never ends",
       declaration + licence.substr(0, licence.size() - 4),
       FileKind::lengths,
       {},
       ""},
      {"an unclosed literal in the subset",
       declaration + "<!DOCTYPE eagle [<!ENTITY x \"" + licence + root,
       FileKind::lengths,
       {},
       ""},
      {"a long comment before no element",
       "<!--" + blanks + "-->\nA 1\nB 2\n",
       FileKind::lengths,
       {},
       ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the cut below could take in the whole content, and the check that a head stays
    // undecided would no longer test a head.
    ASSERT_GT(c.content.size(), sniffBytes);
    // The head alone cannot tell; the whole file does.
    EXPECT_EQ(fileKind(std::string_view(c.content).substr(0, sniffBytes), false), std::nullopt);
    // With true the text is taken as complete, so there is nothing left to wait for and a kind
    // must come back, even for a prolog that is never closed.
    EXPECT_EQ(fileKind(c.content, true), c.kind);
    signalList.assign(1, Signal{"OLD", 7.0f, nullptr, nullptr, 0, nullptr});
    ReadInfo info;
    const int32_t count = loadSignals(dir.write("f", c.content), &info);
    EXPECT_EQ(count, static_cast<int32_t>(c.records.size())) << info.why;
    EXPECT_EQ(listRecords(), c.records.empty() ? sentinel : c.records);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_NE(info.why.find(c.whyHas), std::string::npos) << info.why;
  }
}

// Where the head ends decides nothing: a start cut anywhere gives the whole file's answer
// or none at all, never another one.
TEST(FileKinds, AHeadCutAnywhereNeverDecidesWrong) {
  const std::string board = eagleBoard({{"GND", {1}}});
  // The first text hides '>' and ']' in a comment, in both sorts of quotes, in an entity and in an
  // instruction, so that cuts fall inside each of them. The last two begin like a board's root and
  // turn out to be longer words.
  const std::string texts[] = {
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c > ] -->\n<!DOCTYPE eagle PUBLIC \"p>\" 's]' "
      "[ <!ENTITY a \"]>\"> <!-- ]> --> <?p ]>?> ]>\n" +
          board.substr(board.find("<eagle")),
      "<!DOCTYPE html>\n<html><eagle/></html>\n",
      "  (kicad_pcb (version 20221018))\n",
      "(kicad_pcbx 1\n",
      "<eagleish/>\n",
  };
  for (const std::string& text : texts) {
    // The answer for the full text is the yardstick, so this test checks agreement only; which
    // kind is right is settled by the tables above. It must hold a value, as it is dereferenced
    // for every cut.
    const std::optional<FileKind> want = fileKind(text, true);
    ASSERT_TRUE(want);
    // Starts from the empty head and stops one byte short of the full text. Cut at 10,
    // "(kicad_pcbx 1" reads "(kicad_pcb", so a reader that did not wait for the character after
    // the word would call it a KiCad board.
    for (size_t cut = 0; cut < text.size(); ++cut) {
      const std::optional<FileKind> got = fileKind(std::string_view(text).substr(0, cut), false);
      if (got) {
        EXPECT_EQ(*got, *want) << "cut at " << cut << " of " << text;
      }
    }
  }
}

TEST(FileKinds, RealBoardsLoadThroughTheSameDoor) {
  if (!std::ifstream(NETSPAN_BOARDS_DIR "/feather-rp2040.brd"))
    GTEST_SKIP() << "no boards in " NETSPAN_BOARDS_DIR;
  // The board and the lengths file made from it give the same list.
  ASSERT_EQ(loadSignals(boardFile("feather-rp2040")), 56);
  // Taken before the next load, which replaces signalList.
  const Records fromLengths = listRecords();
  ReadInfo info;
  ASSERT_EQ(loadSignals(NETSPAN_BOARDS_DIR "/feather-rp2040.brd", &info), 56) << info.why;
  // Shows that the second list came through the board reader, so that the comparison below sets
  // two readers against each other.
  EXPECT_EQ(info.kind, FileKind::eagleBoard);
  EXPECT_EQ(listRecords(), fromLengths);
}

}  // namespace
