/*
 * Checks the diagnostics helpers through what they print, count and return. The trace tests share
 * one global depth: building a scope prints a line and raises the depth, destroying it prints
 * another and lowers it, so inner braces decide when each half runs. The counter tests use the
 * same lifetime pattern on a local variable. The conversion and matching tests are tables of
 * inputs and expected results, run through two small helpers that name the failing row.
 */
#include "diagnostics/Diagnostics.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The shared depth is put back to 0 around every case, so a failing case cannot shift
// the indents of the next one.
class TraceScopeTest : public ::testing::Test {
 protected:
  void SetUp() override { traceDepth = 0; }
  void TearDown() override { traceDepth = 0; }
};

// Each level indents by four blanks, and the leave line repeats the indent of its enter line. The
// outermost scope is built with false, so its last line is the bare arrow with its trailing blank.
TEST_F(TraceScopeTest, NestedScopesFormAStaircaseAndRestoreTheDepth) {
  // Capturing has to start before the scope is built, because the constructor already prints. It
  // is read only after the closing brace, once the destructor has printed the leave line.
  testing::internal::CaptureStderr();
  {
    TraceScope load("load", false);
    EXPECT_EQ(traceDepth, 1);
    {
      TraceScope parse("parse", true);
      EXPECT_EQ(traceDepth, 2);
      {
        TraceScope token("token", true);
        EXPECT_EQ(traceDepth, 3);
      }
      EXPECT_EQ(traceDepth, 2);
    }
    EXPECT_EQ(traceDepth, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "--> load ...\n"
            "    --> parse ...\n"
            "        --> token ...\n"
            "        <-- token\n"
            "    <-- parse\n"
            "<-- \n");
  EXPECT_EQ(traceDepth, 0);
}

TEST_F(TraceScopeTest, EnterAndLeaveLinesOfOneScope) {
  struct Case {
    uint16_t depth;
    const char* name;
    bool showNameOnExit;
    const char* lines;
  };
  // Depth 2 gives 2 * 4 = 8 blanks. An empty name still keeps the blank on either side of it,
  // hence the two blanks in its enter line, and its leave line looks the same as one with the name
  // switched off.
  const Case cases[] = {
      {0, "load", true, "--> load ...\n<-- load\n"},
      {0, "load", false, "--> load ...\n<-- \n"},
      {2, "read file", false, "        --> read file ...\n        <-- \n"},
      {1, "", true, "    -->  ...\n    <-- \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at depth " + std::to_string(c.depth));
    traceDepth = c.depth;
    testing::internal::CaptureStderr();
    { TraceScope scope(c.name, c.showNameOnExit); }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.lines);
    EXPECT_EQ(traceDepth, c.depth);
  }
}

TEST_F(TraceScopeTest, KeepsItsOwnCopyOfTheName) {
  std::string name = "before";
  testing::internal::CaptureStderr();
  {
    TraceScope scope(name, true);
    // Changing the string while the scope is alive would show up in the leave line if the scope
    // merely referred to the caller's text.
    name = "after, and much longer than the small string buffer";
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "--> before ...\n<-- before\n");
}

TEST_F(TraceScopeTest, LeaveLineUsesTheIndentFromEntryAndLowersTheCurrentDepth) {
  testing::internal::CaptureStderr();
  {
    TraceScope scope("outer", true);
    // Entry at depth 0 fixes the indent at 0 and raises the depth to 1. Overwriting that with 7
    // leaves the indent alone, and the destructor subtracts one from what it finds, giving 6 and
    // not the old 0.
    traceDepth = 7;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "--> outer ...\n<-- outer\n");
  EXPECT_EQ(traceDepth, 6);
}

TEST_F(TraceScopeTest, DepthAndIndentWrapAtSixteenBits) {
  struct Case {
    uint16_t depth;
    uint16_t indent;
    uint16_t depthInside;
  };
  // The indent is depth * 4 modulo 65536: 16383 gives 65532, 16384 gives 65536 and so 0, 16385
  // gives 4, and 65535 gives 262140, which is 65532 again. The depth itself wraps only in the last
  // row, from 65535 to 0, and leaving takes it back to 65535.
  const Case cases[] = {
      {16383, 65532, 16384},
      {16384, 0, 16385},
      {16385, 4, 16386},
      {65535, 65532, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth));
    traceDepth = c.depth;
    testing::internal::CaptureStderr();
    {
      TraceScope scope("deep", true);
      EXPECT_EQ(scope.indent, c.indent);
      EXPECT_EQ(traceDepth, c.depthInside);
    }
    const std::string pad(c.indent, ' ');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), pad + "--> deep ...\n" + pad + "<-- deep\n");
    EXPECT_EQ(traceDepth, c.depth);
  }
}

TEST(CounterGuard, RaisesTheCountForItsLifetimeAndWraps) {
  struct Case {
    uint16_t before;
    uint16_t inside;
  };
  const Case cases[] = {{0, 1}, {41, 42}, {65534, 65535}, {65535, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.before));
    uint16_t count = c.before;
    {
      CounterGuard guard(&count);
      // The guard holds the address of the caller's variable, so that variable must outlive it.
      EXPECT_EQ(guard.counter, &count);
      EXPECT_EQ(count, c.inside);
    }
    EXPECT_EQ(count, c.before);
  }
}

TEST(CounterGuard, NestedGuardsStackOnOneCounter) {
  uint16_t count = 0;
  {
    CounterGuard outer(&count);
    {
      CounterGuard inner(&count);
      EXPECT_EQ(count, 2);
    }
    EXPECT_EQ(count, 1);
  }
  EXPECT_EQ(count, 0);
}

// The count goes from 5 to 6, is set to 0 inside, and the guard's decrement then wraps it to
// 65535. A guard that saved the old value would give 5.
TEST(CounterGuard, LowersTheCurrentValueRatherThanRestoringTheOldOne) {
  uint16_t count = 5;
  {
    CounterGuard guard(&count);
    count = 0;
  }
  EXPECT_EQ(count, 65535);
}

// printf's own text for a value, from a buffer far larger than any conversion needs.
__attribute__((format(printf, 1, 2))) std::string printed(const char* format, ...) {
  // The buffer is shared between calls, but each result is copied out before returning, so several
  // calls can stand in one table.
  static char buffer[16384];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text would need, even if it had to cut it, so this copy
  // relies on the buffer being large enough. A negative result means failure and becomes a text
  // that no conversion yields.
  return length < 0 ? std::string("<printf failed>") : std::string(buffer, length);
}

struct TextCase {
  const char* what;
  std::string got;
  std::string want;
  // Written by hand as a second check, so text cut short alike in got and want still fails.
  std::size_t length;
};

void expectTexts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
    EXPECT_EQ(c.got.size(), c.length);
  }
}

TEST(ToText, ExtremeValuesComeOutWholeAndAsPrintfWritesThem) {
  // The lowest 64-bit value has 19 digits and a sign, the lowest 32-bit one 10 digits and a sign.
  const std::size_t longMin = sizeof(long) == 8 ? 20 : 11;
  const std::size_t ulongMax = sizeof(long) == 8 ? 20 : 10;
  // Floating-point lengths are the integer digits plus a point and six decimals: FLT_MAX has 39
  // digits, so 46, and DBL_MAX has 309, so 316. The minus sign adds one.
  expectTexts({
      {"short min", toText(static_cast<short>(SHRT_MIN)), printed("%d", SHRT_MIN), 6},
      {"short max", toText(static_cast<short>(SHRT_MAX)), printed("%d", SHRT_MAX), 5},
      {"unsigned short max", toText(static_cast<unsigned short>(USHRT_MAX)),
       printed("%u", USHRT_MAX), 5},
      {"int min", toText(INT_MIN), printed("%d", INT_MIN), 11},
      {"int max", toText(INT_MAX), printed("%d", INT_MAX), 10},
      {"unsigned int max", toText(UINT_MAX), printed("%u", UINT_MAX), 10},
      {"long min", toText(LONG_MIN), printed("%ld", LONG_MIN), longMin},
      {"unsigned long max", toText(ULONG_MAX), printed("%lu", ULONG_MAX), ulongMax},
      {"long long min", toText(LLONG_MIN), printed("%lld", LLONG_MIN), 20},
      {"long long max", toText(LLONG_MAX), printed("%lld", LLONG_MAX), 19},
      {"unsigned long long max", toText(ULLONG_MAX), printed("%llu", ULLONG_MAX), 20},
      {"float lowest", toText(-FLT_MAX), printed("%f", -static_cast<double>(FLT_MAX)), 47},
      {"float max", toText(FLT_MAX), printed("%f", static_cast<double>(FLT_MAX)), 46},
      {"double lowest", toText(-DBL_MAX), printed("%lf", -DBL_MAX), 317},
      {"double max", toText(DBL_MAX), printed("%lf", DBL_MAX), 316},
  });
}

TEST(ToText, LongDoubleExtremesComeOutWhole) {
  // 80-bit extended precision on x86; elsewhere long double may just be a double.
  std::size_t lowest = 0;
  // The largest extended value has 4933 integer digits; with point, six decimals and sign that
  // makes 4941. The positive maximum below is one shorter.
  if (LDBL_MANT_DIG == 64 && LDBL_MAX_10_EXP == 4932)
    lowest = 4941;
  else if (LDBL_MANT_DIG == DBL_MANT_DIG)
    lowest = 317;
  else
    GTEST_SKIP() << "no known text length for this long double";
  expectTexts({
      {"long double lowest", toText(-LDBL_MAX), printed("%Lf", -LDBL_MAX), lowest},
      {"long double max", toText(LDBL_MAX), printed("%Lf", LDBL_MAX), lowest - 1},
  });
}

TEST(ToText, OrdinaryValues) {
  struct Case {
    const char* what;
    std::string got;
    const char* want;
  };
  // The expected texts are literals here, so these rows do not depend on printf. Six decimals hide
  // the float error in 0.1f and round 1.9999996 up to 2.000000, while negative zero keeps its
  // sign.
  const Case cases[] = {
      {"short -32768", toText(static_cast<short>(-32768)), "-32768"},
      {"unsigned short 65535", toText(static_cast<unsigned short>(65535)), "65535"},
      {"int 0", toText(0), "0"},
      {"int -1", toText(-1), "-1"},
      {"unsigned int 4294967295", toText(4294967295u), "4294967295"},
      {"long long min", toText(LLONG_MIN), "-9223372036854775808"},
      {"unsigned long long max", toText(ULLONG_MAX), "18446744073709551615"},
      {"float 0.1", toText(0.1f), "0.100000"},
      {"float 1.5", toText(1.5f), "1.500000"},
      {"double -0.0", toText(-0.0), "-0.000000"},
      {"double rounds up into the integer part", toText(1.9999996), "2.000000"},
      {"double infinity", toText(static_cast<double>(INFINITY)), "inf"},
      {"long double 2.5", toText(2.5L), "2.500000"},
      {"long double minus infinity", toText(-static_cast<long double>(INFINITY)), "-inf"},
      {"true", toText(true), "true"},
      {"false", toText(false), "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(ToText, ShortTextAfterALongOneCarriesNothingOver) {
  // The result is dropped on purpose: the long text comes first so that leftovers in any reused
  // storage would show in the short one after it.
  toText(-LDBL_MAX);
  EXPECT_EQ(toText(1.0L), "1.000000");
  toText(-DBL_MAX);
  EXPECT_EQ(toText(1.0), "1.000000");
  toText(LLONG_MIN);
  EXPECT_EQ(toText(7LL), "7");
  toHexText(UINTPTR_MAX);
  EXPECT_EQ(toHexText(1), "0x1");
}

TEST(ToHexText, LowercaseDigitsWithoutLeadingZeros) {
  // Two characters for the prefix plus two hex digits per byte: 2 + 16 or 2 + 8.
  const std::size_t longest = sizeof(uintptr_t) == 8 ? 18 : 10;
  expectTexts({
      {"0", toHexText(0), "0x0", 3},
      {"255", toHexText(255), "0xff", 4},
      {"0x1000", toHexText(0x1000), "0x1000", 6},
      {"0xdeadbeef", toHexText(0xDEADBEEFu), "0xdeadbeef", 10},
      {"max", toHexText(UINTPTR_MAX), printed("0x%" PRIxPTR, UINTPTR_MAX), longest},
  });
}

struct MatchCase {
  const char* pattern;
  int32_t count;
  std::string text;
  bool expected;
};

void expectMatches(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    // A null pattern is replaced for the message, since it cannot be appended to a std::string.
    SCOPED_TRACE(std::string("pattern ") + (c.pattern ? c.pattern : "(null)") + ", count " +
                 std::to_string(c.count) + ", text \"" + c.text + "\"");
    EXPECT_EQ(reverseMatch(c.pattern, c.count, c.text), c.expected);
  }
}

// The last text character meets pattern[0], the one before it pattern[1], and so on; the index
// stops at count - 1 and stays there. Characters must be equal, except the first of the text,
// which must only not sort above its partner. For "bbbba" against "ab", a meets a, three b's meet
// b, and the first b passes as not above b.
TEST(ReverseMatch, TextReadBackwardsAgainstPattern) {
  expectMatches({
      {"abc", 3, "cba", true},
      {"abc", 3, "aba", true},   // first character a does not sort above c
      {"abc", 3, "dba", false},  // d sorts above c
      {"abc", 3, "xcba", false},
      {"abc", 3, "ccba", true},  // the character in between repeats c
      {"abc", 3, "cxba", false},
      {"abc", 3, "ba", true},  // short text: its first character meets pattern[1]
      {"abc", 3, "ca", false},
      {"abc", 3, "cbx", false},  // the very first comparison fails
      {"abc", 3, "axa", false},  // a failed comparison stays failed
      {"abc", 3, "acbb", false},
      {"ab", 2, "bbbba", true},
      {"ab", 2, "bbcba", false},
      {"ab", 2, "abbba", true},
      {"ab", 2, "cbbba", false},
      {"abc", 1, "aaa", true},  // count 1: every character but the first repeats a
      {"abc", 1, "aba", false},
  });
}

// A single character is also the first of the text, so only the ordering rule applies, against
// pattern[0]. That is why "c" fails against "bcd" although the pattern contains it.
TEST(ReverseMatch, OneCharacterTextIsAnOrderingTest) {
  expectMatches({
      {"b", 1, "a", true},
      {"b", 1, "b", true},
      {"b", 1, "c", false},
      {"bcd", 3, "c", false},
      {"bcd", 3, "a", true},
  });
}

TEST(ReverseMatch, BytesWithTheTopBitSetCountAsNegative) {
  // As signed bytes, 0x80 is -128, 0xe4 is -28 and 0xe5 is -27, so they sort below ASCII letters.
  // One literal is split in two because b and a are hex digits and would otherwise be read into
  // the escape.
  expectMatches({
      {"a", 1, "\xe4", true},
      {"\x01", 1, "\x80", true},
      {"\xe4", 1, "a", false},
      {"\xe4", 1, "\xe4", true},
      {"\xe4", 1, "\xe5", false},
      {"\xff", 1, "\x80", true},
      {"ab", 2,
       "\xe4"
       "bba",
       true},
      {"a\xe4", 2, "ba", false},  // b sorts above the negative pattern[1]
  });
}

TEST(ReverseMatch, InputsOutsideItsLimitsGiveFalse) {
  // Empty text, a count below 1 and a null pattern each give false, also when combined. INT32_MIN
  // is the count from which even 1 cannot be subtracted without overflow.
  expectMatches({
      {"abc", 3, "", false},
      {"abc", 0, "cba", false},
      {"abc", -1, "cba", false},
      {"abc", INT32_MIN, "a", false},
      {nullptr, 3, "cba", false},
      {nullptr, 0, "", false},
  });
}

}  // namespace
