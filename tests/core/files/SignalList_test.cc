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
  signalList.assign(1, Signal{"A", 1.0f, reinterpret_cast<Fl_Box*>(0x10),
                              reinterpret_cast<Fl_Box*>(0x20), 3,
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

// signalListKind follows the list: set by a load that replaces it, kept by one that fails.
TEST(LoadSignals, TheListKnowsWhatKindOfFileItCameFrom) {
  TempDir dir;
  ASSERT_EQ(loadSignals(dir.write("a.kicad_pcb",
                                  "(kicad_pcb (version 20221018)\n (net 0 \"\")\n (net 1 \"GND\")\n)\n")),
            1);
  EXPECT_EQ(signalListKind, FileKind::kicadBoard);
  EXPECT_EQ(loadSignals(dir.write("bad.lengths", "x\n")), 0);
  EXPECT_EQ(signalListKind, FileKind::kicadBoard);
  ASSERT_EQ(loadSignals(dir.write("a.lengths", "A 1\n")), 1);
  EXPECT_EQ(signalListKind, FileKind::lengths);
}

}  // namespace
