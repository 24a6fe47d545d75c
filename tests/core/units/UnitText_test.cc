// Tolerances typed with or without a unit, read in the unit the window shows.
#include <gtest/gtest.h>

#include "core/units/UnitText.h"

#include <optional>
#include <string>

namespace {

constexpr ShownUnit mm = ShownUnit::millimetres;
constexpr ShownUnit ps = ShownUnit::picoseconds;
constexpr ShownUnit file = ShownUnit::fileUnit;

TEST(ParseTolerance, NumbersUnitsAndWhyARefusalIsOne) {
  const struct {
    const char* text;
    ShownUnit unit;
    std::optional<double> value;
    bool valid;
    const char* why;  // a piece of the reason, for a refusal
  } cases[] = {
      // Blank is none; a plain number is in the shown unit, whatever that is.
      {"", mm, std::nullopt, true, ""},
      {"  ", file, std::nullopt, true, ""},
      {"0.5", mm, 0.5, true, ""},
      {" 0,25 ", file, 0.25, true, ""},
      {"0", ps, 0.0, true, ""},
      {"2", file, 2.0, true, ""},
      {"1e-1", mm, 0.1, true, ""},
      // Typos are none, and say why.
      {"-0.1", mm, std::nullopt, false, "never negative"},
      {"-5mm", mm, std::nullopt, false, "never negative"},
      {"abc", mm, std::nullopt, false, "not a number: type a tolerance such as 0.5, 0.5mm"},
      {"mm", mm, std::nullopt, false, "not a number"},
      {"inf", mm, std::nullopt, false, "not a number"},
      {"nan", file, std::nullopt, false, "not a number"},
      {"1 2", mm, std::nullopt, false, "'2' is no unit netspan knows: mm, mil, in, um"},
      {"0.5x", mm, std::nullopt, false, "'x' is no unit"},
      {"5cm", mm, std::nullopt, false, "'cm' is no unit"},
      {"5 m m", mm, std::nullopt, false, "'m m' is no unit"},
      // Lengths, converted to millimetres, with or without a blank, letters in any case.
      {"5mm", mm, 5.0, true, ""},
      {"0.2 mm", mm, 0.2, true, ""},
      {"0,2MM", mm, 0.2, true, ""},
      {"8mil", mm, 0.2032, true, ""},
      {"5mil", mm, 0.127, true, ""},
      {"8.3 Mil", mm, 0.21082, true, ""},
      {"0.1in", mm, 2.54, true, ""},
      {"1 IN", mm, 25.4, true, ""},
      {"50um", mm, 0.05, true, ""},
      {"50 \xc2\xb5m", mm, 0.05, true, ""},
      {"50\xce\xbcm", mm, 0.05, true, ""},
      // Delays, converted to picoseconds.
      {"20ps", ps, 20.0, true, ""},
      {"500 fs", ps, 0.5, true, ""},
      {"1.5PS", ps, 1.5, true, ""},
      // A unit of the other kind does not fit.
      {"20ps", mm, std::nullopt, false, "ps is a delay, and the window shows lengths in mm"},
      {"5mil", ps, std::nullopt, false, "mil is a length, and the window shows delays in ps"},
      {"5mm", ps, std::nullopt, false, "mm is a length"},
      // A lengths file that does not say its unit converts nothing.
      {"5mm", file, std::nullopt, false, "mm: this lengths file does not say its unit"},
      {"0.5mm", file, std::nullopt, false, "type the number alone, in the file's unit"},
      {"3ps", file, std::nullopt, false, "does not say its unit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' in '" + unitSymbol(c.unit) + "'");
    const TypedTolerance t = parseTolerance(c.text, c.unit);
    EXPECT_EQ(t.value, c.value);
    EXPECT_EQ(t.valid, c.valid);
    if (c.valid)
      EXPECT_EQ(t.why, "");
    else
      EXPECT_NE(t.why.find(c.why), std::string::npos) << t.why;
  }
}

// A converted tolerance is the number its digits say, so the report writes it as short as
// it was typed: 8.3 mil is 0.21082 mm exactly, not its binary product.
TEST(ParseTolerance, ConvertedValuesAreTheDecimalTheyStandFor) {
  EXPECT_EQ(*parseTolerance("8.3mil", mm).value, 0.21082);
  EXPECT_EQ(*parseTolerance("0.7mil", mm).value, 0.01778);
  EXPECT_EQ(*parseTolerance("3.3in", mm).value, 83.82);
  EXPECT_EQ(*parseTolerance("123um", mm).value, 0.123);
}

TEST(UnitSymbol, AsTheWindowWritesIt) {
  EXPECT_STREQ(unitSymbol(mm), "mm");
  EXPECT_STREQ(unitSymbol(ps), "ps");
  EXPECT_STREQ(unitSymbol(file), "");
}

}  // namespace
