// KiCad's net names: its {slash}-style escapes undone as KiCad undoes them, in time linear
// in the name; its pairing of differential nets by name per release; its wildcards.
#include "core/kicad/KicadNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/kicad/KicadBoard.h"

namespace {

const std::string k7 = "(kicad_pcb (version 20221018) (generator pcbnew)\n";

// KiCad's own way of undoing the escapes, written plainly: a brace takes everything up to
// its matching closing brace, and the inside is undone again on its own. Quadratic on a run
// of '{' (and as deep as the run), so only for short names.
std::string plainUnescape(const std::string& name) {
  static const std::pair<const char*, const char*> words[] = {
      {"dblquote", "\""}, {"quote", "'"}, {"lt", "<"},      {"gt", ">"},    {"backslash", "\\"},
      {"slash", "/"},     {"bar", "|"},   {"comma", ","},   {"colon", ":"}, {"space", " "},
      {"dollar", "$"},    {"tab", "\t"},  {"return", "\n"}, {"brace", "{"}};
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '{') {
      out += name[i];
      continue;
    }
    const char prev = i ? name[i - 1] : '\0';
    size_t j = i + 1;
    for (int depth = 1; j < name.size(); ++j) {
      if (name[j] == '{') ++depth;
      if (name[j] == '}' && --depth == 0) break;
    }
    const std::string inner = name.substr(i + 1, j - i - 1);
    if (j >= name.size()) {
      out += "{" + plainUnescape(inner);
    } else if (prev == '$' || prev == '~' || prev == '^' || prev == '_') {
      out += "{" + plainUnescape(inner) + "}";
    } else {
      const auto* hit = std::find_if(std::begin(words), std::end(words),
                                     [&](const auto& w) { return inner == w.first; });
      out += hit != std::end(words) ? hit->second : "{" + plainUnescape(inner) + "}";
    }
    i = j;
  }
  return out;
}

TEST(KicadNames, EscapesAsKicadUndoesThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"/CLK{slash}EN", "/CLK/EN"},
      {"{dblquote}{quote}{lt}{gt}{backslash}{bar}{comma}{colon}{space}{dollar}{tab}{return}"
       "{brace}",
       "\"'<>\\|,: $\t\n{"},
      {"{x{slash}}", "{x/}"},  // nested: the inner escape is undone
      {"{{slash}}", "{/}"},
      {"{{{slash}}}{slash}", "{{/}}/"},
      {"{slash", "{slash"},  // unterminated
      {"{a{slash}", "{a/"},
      {"a{", "a{"},
      {"}{slash}}", "}/}"},
      {"{unknown}", "{unknown}"},  // not an escape
      {"{Slash}", "{Slash}"},
      {"{}", "{}"},
      {"{ slash}", "{ slash}"},
      {"~{RESET}", "~{RESET}"},  // markup stays, escapes inside it too
      {"~{slash}", "~{slash}"},
      {"^{2}_{i}${VAR}", "^{2}_{i}${VAR}"},
      {"~{a{slash}b}", "~{a/b}"},
      {"~{~{slash}}", "~{~{slash}}"},
      {"Net-(U4-~{RXT}{slash}GPIO.3)", "Net-(U4-~{RXT}/GPIO.3)"},
      {"~{{slash}}", "~{/}"},
      {"x~{", "x~{"},
      {"\xc3\x9c{slash}\xff", "\xc3\x9c/\xff"},
  };
  for (const auto& [escaped, shown] : cases) {
    EXPECT_EQ(plainUnescape(escaped), shown) << escaped;
    EXPECT_EQ(unescapeKicadName(escaped), shown) << escaped;
  }
}

// Every name of up to six pieces drawn from braces, markup signs, a word and a letter: the
// one pass gives what the plain recursive way gives.
TEST(KicadNames, EveryShortNameAsThePlainWay) {
  const char* const pieces[] = {"{", "}", "~", "$", "slash", "x", "brace"};
  constexpr size_t kinds = sizeof pieces / sizeof pieces[0];
  size_t compared = 0;
  for (size_t length = 1; length <= 6; ++length) {
    size_t total = 1;
    for (size_t i = 0; i < length; ++i) total *= kinds;
    for (size_t n = 0; n < total; ++n) {
      std::string name;
      for (size_t k = n, i = 0; i < length; ++i, k /= kinds) name += pieces[k % kinds];
      ASSERT_EQ(unescapeKicadName(name), plainUnescape(name)) << name;
      ++compared;
    }
  }
  EXPECT_GT(compared, 100000u);
}

// A name is read in time linear in its length, whatever its braces: a run of '{' used to
// take each brace's search for a closing one to the end of the name (152 s for 4 MiB).
TEST(KicadNames, FourMebibyteNamesReadWithinASecond) {
  const size_t size = size_t{4} << 20;
  std::string braces(size, '{');
  std::string braceLetter;
  while (braceLetter.size() < size) braceLetter += "{a";
  std::string openMarkup;
  while (openMarkup.size() < size) openMarkup += "~{";
  const std::pair<std::string, std::string> names[] = {
      {braces, braces},
      {braces + "{slash}", braces + "/"},
      {braceLetter, braceLetter},
      {openMarkup + "{slash}}", openMarkup + "/}"},
  };
  for (const auto& [name, shown] : names) {
    const std::string board = k7 + "  (net 0 \"\")\n  (net 1 \"" + name +
                              "\")\n  (segment (start 0 0) (end 2 0) (width 0.2) (layer \"F.Cu\") "
                              "(net 1))\n)\n";
    std::vector<BoardNet> nets;
    std::string why;
    const auto started = std::chrono::steady_clock::now();
    // Read as KiCad 10 reads it: KiCad 6 to 9 refuse a line of a million bytes.
    ASSERT_TRUE(readKicadBoard(board, nets, why, KicadRelease::kicad10)) << why;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took.count(), 1.0) << "a name of " << name.size() << " bytes, starting "
                                 << name.substr(0, 8);
    ASSERT_EQ(nets.size(), 1u);
    EXPECT_TRUE(nets[0].name == shown) << "starting " << name.substr(0, 8);
    EXPECT_EQ(nets[0].micrometres, 2000);
  }
}

TEST(DiffPairSuffix, KicadsNamingPerRelease) {
  const struct {
    const char* name;
    KicadRelease release;
    int polarity;
    const char* partner;
    const char* base;
  } cases[] = {
      {"USB_D+", KicadRelease::kicad9, 1, "USB_D-", "USB_D"},
      {"USB_D-", KicadRelease::kicad9, -1, "USB_D+", "USB_D"},
      {"/USB_DP", KicadRelease::kicad9, 1, "/USB_DN", "/USB_D"},
      {"CLK_N", KicadRelease::kicad9, -1, "CLK_P", "CLK_"},
      {"CLK_P_1", KicadRelease::kicad9, 1, "CLK_N_1", "CLK_"},
      {"TX0P12", KicadRelease::kicad9, 1, "TX0N12", "TX0"},
      {"LVDS_P_", KicadRelease::kicad9, 1, "LVDS_N_", "LVDS_"},
      {"GND", KicadRelease::kicad9, 0, "", ""},
      {"VCC3V3", KicadRelease::kicad9, 0, "", ""},
      {"EN", KicadRelease::kicad9, -1, "EP", "E"},  // a name KiCad takes for half a pair
      {"USB_D+", KicadRelease::kicad6, 1, "USB_D-", "USB_D"},
      {"CLK_N", KicadRelease::kicad6, -1, "CLK_P", "CLK_"},
      {"TX0P12", KicadRelease::kicad6, 1, "TX0N12", "TX0"},
      {"TX0P1", KicadRelease::kicad6, 1, "TX0N1", "TX0"},
      {"CLK_P_1", KicadRelease::kicad6, 0, "", ""},  // KiCad 6 looks at the end only
      {"TX0P123", KicadRelease::kicad6, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string partner, base;
    EXPECT_EQ(diffPairSuffix(c.name, c.release, &partner, &base), c.polarity);
    if (c.polarity) {
      EXPECT_EQ(partner, c.partner);
      EXPECT_EQ(base, c.base);
    }
  }
}

TEST(Wildcards, StarsQuestionMarksAndCase) {
  const struct {
    const char* pattern;
    const char* text;
    bool noCase, withCase;
  } cases[] = {
      {"*", "", true, true},
      {"/DQ*", "/DQ12", true, true},
      {"/dq*", "/DQ12", true, false},
      {"*_P", "CLK_P", true, true},
      {"a*b*c", "aXbYbZc", true, true},
      {"a*b*c", "aXbYbZ", false, false},
      {"?", "", false, false},
      {"D?", "D+", true, true},
      {"**x", "x", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    EXPECT_EQ(wildcardMatch(c.pattern, c.text), c.noCase);
    EXPECT_EQ(wildcardMatchCase(c.pattern, c.text), c.withCase);
  }
}

}  // namespace
