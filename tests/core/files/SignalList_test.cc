// The signal list: what a load leaves in it, real lengths files, the kind of file it came
// from, and the length text.
#include "core/files/SignalList.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace {

TEST(LoadSignals, SuccessfulLoadStartsEveryRecordUnselected) {
  TempDir dir;
  signalList.assign(
      1, Signal{"A", 1.0f, reinterpret_cast<Fl_Box*>(0x10), reinterpret_cast<Fl_Box*>(0x20), 3,
                reinterpret_cast<SelTable*>(0x30)});
  ASSERT_EQ(loadSignals(dir.write("f", "A 1\n")), 1);
  EXPECT_EQ(signalList[0].sigBox, nullptr);
  EXPECT_EQ(signalList[0].selBox, nullptr);
  EXPECT_EQ(signalList[0].selTable, nullptr);
  EXPECT_EQ(signalList[0].colorIndex, 0u);
}

TEST(LoadSignals, RealBoardsLoadCompletely) {
  const std::pair<const char*, int32_t> boards[] = {{"feather-rp2040", 56},
                                                    {"imx233-olinuxino-maxi", 179},
                                                    {"imx233-olinuxino-maxi-plus-one", 180},
                                                    {"a20-olinuxino-micro", 543}};
  for (const auto& [name, count] : boards) EXPECT_EQ(loadSignals(boardFile(name)), count) << name;
  EXPECT_EQ(signalList.front().name, "GND");
  EXPECT_STREQ(lengthText(signalList[0]), "912.14");
}

// The extremes must fit their text: the widest is the lowest float.
TEST(LengthText, TwoDecimals) {
  const std::pair<float, const char*> cases[] = {
      {1234.5f, "1234.50"},
      {0.004f, "0.00"},
      {-1.0f, "-1.00"},
      {100.0f, "100.00"},
      {-0.0f, "-0.00"},
      {37.162f, "37.16"},
      {-3.4028235e38f, "-340282346638528859811704183484516925440.00"},
      {-FLT_MAX, "-340282346638528859811704183484516925440.00"},
      {FLT_MAX, "340282346638528859811704183484516925440.00"},
      {FLT_TRUE_MIN, "0.00"},
      {-FLT_TRUE_MIN, "-0.00"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_STREQ(lengthText(Signal{"A", value, nullptr, nullptr, 0, nullptr}), text) << value;
}

// Every float must read exactly as printf's "%.2f" shows it: exact hundredth ties (odd
// eighths) go to the even digit, and neither huge, tiny, negative nor non-finite values may
// differ by a character.
TEST(LengthText, AgreesWithPrintfOnEveryKindOfFloat) {
  auto expectPrintf = [](float value) {
    char want[64];
    std::snprintf(want, sizeof want, "%.2f", static_cast<double>(value));
    ASSERT_STREQ(lengthText(Signal{"A", value, nullptr, nullptr, 0, nullptr}), want)
        << std::hexfloat << value;
  };
  for (int k = -20001; k <= 20001; k += 2) expectPrintf(static_cast<float>(k) / 8.0f);
  for (float v : {0.005f, 0.015f, 0.025f, 1.005f, 2.675f, 1e-30f, 4294967296.0f, 1.5e13f, 3e13f,
                  std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()})
    expectPrintf(v), expectPrintf(-v);
  // Every float from 0 to 1000 m at a fine stride, and random bit patterns over the whole
  // range.
  for (float v = 0.0f; v < 1000.0f; v = std::nextafter(v + 0.0007f, 2000.0f)) expectPrintf(v);
  std::mt19937 random(12345);
  for (int i = 0; i < 2000000; ++i) {
    const uint32_t bits = random();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    expectPrintf(value);
  }
}

// A load tells the kind of file the list came from (the shown file keeps it with the list).
TEST(LoadSignals, TheListKnowsWhatKindOfFileItCameFrom) {
  TempDir dir;
  ReadInfo info;
  ASSERT_EQ(
      loadSignals(dir.write("a.kicad_pcb",
                            "(kicad_pcb (version 20221018)\n (net 0 \"\")\n (net 1 \"GND\")\n)\n"),
                  &info),
      1);
  EXPECT_EQ(info.kind, FileKind::kicadBoard);
  ASSERT_EQ(loadSignals(dir.write("a.lengths", "A 1\n"), &info), 1);
  EXPECT_EQ(info.kind, FileKind::lengths);
}

// A board read whole without a net is a board with no nets (none yet, or none left): the
// one load that leaves the list empty. One cut short is no board at all, and changes nothing.
TEST(LoadSignals, ABoardReadWholeWithoutNetsEmptiesTheList) {
  TempDir dir;
  const struct {
    const char* what;
    const char* text;
    FileKind kind;
    bool loaded;
  } cases[] = {
      {"EAGLE board without nets", "<eagle><drawing><board><signals/></board></drawing></eagle>",
       FileKind::eagleBoard, true},
      {"EAGLE board with only its prolog", "<?xml version=\"1.0\"?>\n<eagle><drawing><board>",
       FileKind::eagleBoard, false},
      {"KiCad board without nets",
       "(kicad_pcb (version 20241229) (generator \"pcbnew\")\n"
       "  (net 0 \"\")\n)\n",
       FileKind::kicadBoard, true},
      {"KiCad board without nets, cut short", "(kicad_pcb (version 20241229)\n  (net 0 \"\")",
       FileKind::kicadBoard, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    signalList.assign(1, Signal{"OLD", 7.0f, nullptr, nullptr, 0, nullptr});
    ReadInfo info;
    EXPECT_EQ(loadSignals(dir.write("f", c.text), &info), 0);
    EXPECT_EQ(loadedSignals(0, info), c.loaded);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(signalList.size(), c.loaded ? 0u : 1u);
    EXPECT_EQ(info.why.empty(), c.loaded) << info.why;
  }
}

}  // namespace
