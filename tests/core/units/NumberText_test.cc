// How netspan writes its numbers, one formatter per kind: the tables' two decimals of a
// float, a board's millimetres from whole nanometres, limits with their own digits, broken
// limits never read as kept, the colour groups' rounded numbers, tolerances as typed.
#include "core/units/NumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace {

std::string tableText(float value) {
  char buffer[tableTextSize];
  return tableLengthText(value, buffer);
}

std::string printed(float value) {
  char buffer[tableTextSize];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
  return buffer;
}

TEST(NumberText, TheTablesGiveTheFloatTwoDecimalsAsPrintfDoes) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {1234.5f, "1234.50"}, {0.004f, "0.00"},   {-1.0f, "-1.00"},
      {100.0f, "100.00"},   {23.915f, "23.92"}, {1.005f, "1.00"},
      {0.125f, "0.12"},     {-0.001f, "-0.00"}, {20000.001f, "20000.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(tableText(c.value), c.text) << c.value;
  // Where the fast path stops, printf's own text.
  for (const float f : {FLT_MAX, -FLT_MAX, FLT_MIN, 1e30f, std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(tableText(f), printed(f));
  for (uint32_t bits = 0x3f800000u; bits < 0x3f800000u + 100000u; bits += 7) {
    float f;
    static_assert(sizeof f == sizeof bits, "a float is 32 bits");
    std::memcpy(&f, &bits, sizeof f);
    ASSERT_EQ(tableText(f), printed(f));
  }
}

// Rounded on the integer, half away from zero: the binary fraction decides nothing. The
// double 23.915 is 23.91499999..., which printf's two decimals give as 23.91.
TEST(NumberText, BoardMillimetresFromWholeNanometres) {
  const struct {
    int64_t nanometres;
    int decimals;
    const char* text;
  } cases[] = {
      {23915000, 3, "23.915"},    {23915000, 2, "23.92"},     {1005000, 2, "1.01"},
      {-326000, 3, "-0.326"},     {-400, 3, "0.000"},         {0, 3, "0.000"},
      {11750000, 6, "11.750000"}, {1500000, 0, "2"},          {20000001000, 3, "20000.001"},
      {-1500, 3, "-0.002"},       {999999500, 3, "1000.000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(millimetresText(c.nanometres, c.decimals), c.text)
        << c.nanometres << " at " << c.decimals;
  EXPECT_EQ(millimetresText(INT64_MIN).front(), '-');  // no overflow on the last count

  // Held as millimetres: the nanometres are taken back first.
  EXPECT_EQ(millimetresText(23.915), "23.915");
  EXPECT_EQ(millimetresText(23.915, 2), "23.92");
  EXPECT_EQ(millimetresText(20000.001), "20000.001");
  EXPECT_EQ(millimetresText(-2.0), "-2.000");
  EXPECT_EQ(millimetresText(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(millimetresText(1e300).size(), 301u + 4u);  // every digit, none cut
}

TEST(NumberText, LimitsKeepTheirDigitsAndBrokenOnesNeverReadAsKept) {
  const struct {
    double millimetres;
    const char* limit;
    const char* excess;
  } cases[] = {
      {9.999, "9.999", "9.999"},   {9.9995, "9.9995", "10.000"}, {0.508, "0.508", "0.508"},
      {0.0254, "0.0254", "0.025"}, {1, "1.000", "1.000"},        {0.0004, "0.0004", "0.001"},
      {0.0005, "0.0005", "0.001"}, {0.0015, "0.0015", "0.002"},  {1e-7, "0.000", "0.001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(limitText(c.millimetres), c.limit) << c.millimetres;
    EXPECT_EQ(excessText(c.millimetres), c.excess) << c.millimetres;
  }
  EXPECT_EQ(excessText(0.001, 2), "0.01");
  EXPECT_EQ(limitText(20.5, 3), "20.500");
  EXPECT_EQ(limitText(1.00005, 4), "1.00005");
}

TEST(NumberText, GroupNumbersAndTolerances) {
  EXPECT_EQ(decimalText(11.172, 3), "11.172");
  EXPECT_EQ(decimalText(-0.0, 3), "0.000");
  EXPECT_EQ(decimalText(0.5, 2), "0.50");
  EXPECT_EQ(decimalText(FLT_MAX, 2).size(), 39u + 3u);
  EXPECT_EQ(lastDigitStep(3), 0.001);
  EXPECT_EQ(lastDigitStep(0), 1.0);
  for (const auto& [value, text] :
       {std::pair{0.05, "0.05"}, std::pair{1234567.0, "1234567"}, std::pair{0.593, "0.593"},
        std::pair{0.0, "0"}, std::pair{0.1234567, "0.1234567"}})
    EXPECT_EQ(toleranceText(value), text) << value;
}

}  // namespace
