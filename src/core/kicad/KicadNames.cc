#include "core/kicad/KicadNames.h"

#include <algorithm>
#include <iterator>

namespace {

struct BraceWord {
  std::string_view word;
  char shown;
};
constexpr BraceWord kBraceWords[] = {
    {"dblquote", '"'}, {"quote", '\''}, {"lt", '<'},      {"gt", '>'},    {"backslash", '\\'},
    {"slash", '/'},    {"bar", '|'},    {"comma", ','},   {"colon", ':'}, {"space", ' '},
    {"dollar", '$'},   {"tab", '\t'},   {"return", '\n'}, {"brace", '{'}};

// A closing brace further than the longest word from its '{' ends no escape.
constexpr size_t longestBraceWord() {
  size_t longest = 0;
  for (const BraceWord& b : kBraceWords) longest = std::max(longest, b.word.size());
  return longest;
}
constexpr size_t kLongestBraceWord = longestBraceWord();

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

template <bool foldCase>
bool globMatch(std::string_view pattern, std::string_view text) {
  // Iterative matching with one backtrack point: linear for the patterns rules use.
  size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  auto same = [](char a, char b) { return foldCase ? lower(a) == lower(b) : a == b; };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], text[t]))) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::string unescapeKicadName(std::string_view name) {
  // A brace word is an escape unless it is the argument of markup (~{...}, ^{...}, _{...},
  // ${...}). Words hold no braces, so the first closing brace decides, and markup around
  // other braces changes nothing: one pass, whatever the nesting. The closing brace is
  // looked for only as far as a word reaches, so a long run of '{' costs no more than
  // a long name of letters.
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const char prev = i ? name[i - 1] : '\0';
    if (c == '{' && prev != '$' && prev != '~' && prev != '^' && prev != '_') {
      const size_t close = name.substr(0, i + 2 + kLongestBraceWord).find('}', i + 1);
      if (close != std::string_view::npos) {
        const std::string_view word = name.substr(i + 1, close - i - 1);
        const BraceWord* hit = std::find_if(std::begin(kBraceWords), std::end(kBraceWords),
                                            [&](const BraceWord& b) { return b.word == word; });
        if (hit != std::end(kBraceWords)) {
          out += hit->shown;
          i = close;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

bool wildcardMatch(std::string_view pattern, std::string_view text) {
  return globMatch<true>(pattern, text);
}

bool wildcardMatchCase(std::string_view pattern, std::string_view text) {
  return globMatch<false>(pattern, text);
}

int diffPairSuffix(std::string_view name, KicadRelease release, std::string* partner,
                   std::string* base) {
  int polarity = 0;
  std::string stem, other;
  if (release <= KicadRelease::kicad6) {
    // KiCad 6: the last character, or P/N before one or two digits.
    auto digits = [&](size_t n) {
      if (name.size() < n + 1) return false;
      for (size_t i = name.size() - n; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
      return true;
    };
    std::string tail;
    if (!name.empty() && (name.back() == '+' || name.back() == 'P')) {
      polarity = 1;
      tail = name.back() == '+' ? "-" : "N";
    } else if (!name.empty() && (name.back() == '-' || name.back() == 'N')) {
      polarity = -1;
      tail = name.back() == '-' ? "+" : "P";
    } else {
      for (size_t n : {size_t{2}, size_t{1}}) {
        if (!digits(n)) continue;
        const char c = name[name.size() - n - 1];
        if (c != 'P' && c != 'N') continue;
        polarity = c == 'P' ? 1 : -1;
        tail = std::string(1, c == 'P' ? 'N' : 'P') + std::string(name.substr(name.size() - n));
        break;
      }
    }
    if (polarity == 0) return 0;
    stem = std::string(name.substr(0, name.size() - tail.size()));
    other = stem + tail;
  } else {
    // KiCad 7 and later: skip trailing digits and '_', then one of + - P N.
    size_t count = 0;
    char complement = 0;
    for (auto it = name.rbegin(); it != name.rend() && polarity == 0; ++it, ++count) {
      const char c = *it;
      if ((c >= '0' && c <= '9') || c == '_') continue;
      if (c == '+')
        complement = '-', polarity = 1;
      else if (c == '-')
        complement = '+', polarity = -1;
      else if (c == 'N')
        complement = 'P', polarity = -1;
      else if (c == 'P')
        complement = 'N', polarity = 1;
      else
        break;
    }
    if (polarity == 0) return 0;
    stem = std::string(name.substr(0, name.size() - count));
    other = stem + complement + std::string(name.substr(name.size() - (count - 1)));
  }
  if (partner) *partner = other;
  if (base) *base = stem;
  return polarity;
}
