// Fuzzes the KiCad board reader and the length rules: whatever the bytes, reading must
// return (no crash, no hang, memory bounded by the input), a rejected board must leave the
// nets and the board model untouched and say why, and an accepted board must stop being
// one when its closing parenthesis is cut off: a board is never read in part. Every rule
// must then give every net sane parts: nothing negative, the total the sum of the parts,
// KiCad 6's full via spans never shorter than the spans used, KiCad 9's vias never longer
// than KiCad 8's, and the tracks rule the reader's own track sums.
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

#include "chains_check.h"
#include "core/board/ReadBoard.h"
#include "core/drc/BoardRules.h"
#include "core/kicad/KicadBoard.h"
#include "core/lengths/LengthRules.h"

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
      {"dblquote", "\""}, {"quote", "'"}, {"lt", "<"},      {"gt", ">"},    {"backslash", "\\"},
      {"slash", "/"},     {"bar", "|"},   {"comma", ","},   {"colon", ":"}, {"space", " "},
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

  BoardModel board;
  board.version = -1;
  check(!readKicadBoard(text.substr(0, last), board, why) && board.version == -1 &&
            board.nets.empty() && board.tracks.empty() && board.vias.empty() && board.pads.empty(),
        "a board model read without its end, or changed");
  check(readKicadBoard(text, board, why), "the board model refused what the nets accepted");
  check(board.nets.size() == nets.size(), "the model and the nets disagree on the count");
  for (const BoardVia& via : board.vias)
    check(via.top <= via.bottom && via.top >= kFrontCopper && via.bottom <= kBackCopper,
          "a via's layers out of order");
  board.viaHeights = size % 2 == 0;  // both ways of a project
  std::vector<NetLength> byRule[5];
  for (LengthRule rule : kAllRules) {
    std::vector<NetLength>& lengths = byRule[static_cast<int>(rule)];
    std::vector<int64_t> perVia;
    lengths = computeLengths(board, rule, &perVia);
    check(lengths.size() == nets.size(), "a rule lost or added nets");
    // The board rules' shares of each net add up to its parts.
    const std::vector<std::vector<LengthShare>> shares = lengthShares(board, rule, perVia);
    check(shares.size() == nets.size(), "shares for another count of nets");
    for (size_t i = 0; i < shares.size() && rule != LengthRule::kicad10; ++i) {
      int64_t tracks = 0, vias = 0, count = 0;
      for (const LengthShare& sh : shares[i]) {
        // -1: a track on a layer that is no copper layer netspan knows.
        check(sh.count > 0 && sh.nm >= 0 && sh.place >= -1 && sh.place <= kBackCopper,
              "a share without items or out of the stack");
        if (sh.kind == LengthShare::track) tracks += sh.nm;
        if (sh.kind == LengthShare::via) vias += sh.nm, count += sh.count;
      }
      // Copper tracks only counts no via, but via_count rules still count them.
      check(vias == lengths[i].viaNm && (rule == LengthRule::tracks || count == lengths[i].vias),
            "the via shares are not the vias");
      // Each layer's exact sum rounds once: a nanometre per layer at most.
      check(std::llabs(tracks - lengths[i].tracksNm) <= kBackCopper + 1,
            "the track shares are not the tracks");
    }
    for (const NetLength& n : lengths) {
      check(n.tracksNm >= 0 && n.vias >= 0 && n.viaNm >= 0 && n.physicalViaNm >= 0 &&
                n.padToDieNm >= 0 && n.micrometres >= 0,
            "a negative part");
      check(n.totalNm == n.tracksNm + n.viaNm + n.padToDieNm, "the total is not its parts");
      check(n.micrometres * 1000 - n.totalNm <= 501 && n.totalNm - n.micrometres * 1000 <= 501,
            "the micrometres are not the total");
      if (!board.viaHeights) check(n.viaNm == 0, "a via length without via heights");
    }
  }
  // The board rules' view of a read: every net, its parts by layer whatever the layer. A
  // rule reads as its release does, which may refuse what the file's own release takes.
  for (LengthRule rule : kAllRules) {
    std::vector<BoardNet> byRelease;
    const bool taken = readKicadBoard(text, byRelease, why, kicadReaderOf(rule));
    std::vector<BoardNet> read;
    BoardLengths parts;
    check(readBoard(FileKind::kicadBoard, text, {rule}, read, why, &parts) == taken,
          "a read with parts differs from its release's read");
    if (!taken) continue;
    const std::vector<RuleNet> ruleNets = ruleNetsOf(read, parts);
    check(ruleNets.size() == byRelease.size(), "rule nets for another count of nets");
  }
  {
    std::vector<BoardNet> read;
    BoardLengths parts;
    BoardSeries series;
    check(readBoard(FileKind::kicadBoard, text, {}, read, why, &parts, &series),
          "a read with series parts refused");
    const char* fault = chainsFault(read, series);
    check(fault == nullptr, fault ? fault : "");
  }
  const auto& tracks = byRule[static_cast<int>(LengthRule::tracks)];
  const auto& k6 = byRule[static_cast<int>(LengthRule::kicad6)];
  const auto& k8 = byRule[static_cast<int>(LengthRule::kicad8)];
  const auto& k9 = byRule[static_cast<int>(LengthRule::kicad9)];
  for (size_t i = 0; i < nets.size(); ++i) {
    check(tracks[i].micrometres == nets[i].micrometres, "the tracks rule is not the track sum");
    check(k6[i].viaNm >= k6[i].physicalViaNm, "KiCad 6 counted a via shorter than its use");
    check(k9[i].viaNm <= k8[i].viaNm && k9[i].physicalViaNm == k8[i].physicalViaNm,
          "KiCad 9 counted a via KiCad 8 does not");
    check(k6[i].padToDieNm == 0 && k8[i].padToDieNm == k9[i].padToDieNm,
          "pad-to-die by the wrong rule");
  }
  return 0;
}
