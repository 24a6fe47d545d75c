// Fuzzes the KiCad board reader: whatever the bytes, it must return (no crash, no hang,
// memory bounded by the input), a rejected board must leave the nets untouched and say
// why, and an accepted board must stop being one when its closing parenthesis is cut off:
// a board is never read in part.
//
// The name unescaping is checked against a direct transcription of KiCad's recursive
// rules on the input's first bytes, since the reader's one-pass version relies on an
// argument about how those rules nest.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/KicadBoard.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

// KiCad's rules as written: a brace group is read to its matching brace; markup and
// unknown words keep their braces with their content unescaped in turn.
std::string unescapeRecursively(const std::string& s) {
  if (s.size() <= 2) return s;
  static const char* const words[][2] = {
      {"dblquote", "\""}, {"quote", "'"}, {"lt", "<"},     {"gt", ">"},     {"backslash", "\\"},
      {"slash", "/"},     {"bar", "|"},   {"comma", ","},  {"colon", ":"},  {"space", " "},
      {"dollar", "$"},    {"tab", "\t"},  {"return", "\n"}, {"brace", "{"}};
  std::string out;
  char prev = 0, ch = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    prev = ch;
    ch = s[i];
    if (ch != '{') {
      out += ch;
      continue;
    }
    std::string token;
    int depth = 1;
    bool terminated = false;
    for (++i; i < s.size(); ++i) {
      ch = s[i];
      if (ch == '{') ++depth;
      if (ch == '}') --depth;
      if (depth <= 0) {
        terminated = true;
        break;
      }
      token += ch;
    }
    if (!terminated) {
      out += "{" + unescapeRecursively(token);
      continue;
    }
    const bool markup = prev == '$' || prev == '~' || prev == '^' || prev == '_';
    const char* shown = nullptr;
    for (const auto& w : words)
      if (!markup && token == w[0]) shown = w[1];
    out += shown ? std::string(shown) : "{" + unescapeRecursively(token) + "}";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string head(text.substr(0, 256));
  check(unescapeKicadName(head) == unescapeRecursively(head),
        "unescapeKicadName differs from KiCad's recursive rules");

  std::vector<BoardNet> nets = {BoardNet{"previous", -7}};
  std::string why;
  if (!readKicadBoard(text, nets, why)) {
    check(!why.empty(), "a rejected board without a reason");
    check(nets.size() == 1 && nets[0].name == "previous" && nets[0].micrometres == -7,
          "a rejected board changed the nets");
    return 0;
  }
  check(why.empty(), "an accepted board with a reason");
  for (const BoardNet& n : nets) {
    check(!n.name.empty(), "a net without a name");
    check(n.micrometres >= 0, "a negative length");
  }
  const size_t last = text.rfind(')');
  check(last != std::string_view::npos, "a board without a closing parenthesis");
  std::vector<BoardNet> again;
  check(!readKicadBoard(text.substr(0, last), again, why), "a board read without its end");
  return 0;
}
