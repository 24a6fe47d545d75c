#include "core/lengths/LengthRules.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "core/kicad/KicadRelease.h"
#include "core/lengths/Geometry.h"
#include "core/lengths/NetItems.h"
#include "core/lengths/Stackup.h"

// The facts below were read in KiCad's sources and, for KiCad 6.0 and 9.0, measured with
// KiCad itself (its DRC's "actual" length of every net under a rule "length (max 0mm)").

const char* ruleKey(LengthRule rule) {
  switch (rule) {
    case LengthRule::tracks:
      return "tracks";
    case LengthRule::kicad6:
      return "kicad6";
    case LengthRule::kicad8:
      return "kicad8";
    case LengthRule::kicad9:
      return "kicad9";
    case LengthRule::kicad10:
      return "kicad10";
  }
  return "tracks";
}

std::optional<LengthRule> ruleFromKey(std::string_view key) {
  for (LengthRule rule : kAllRules)
    if (key == ruleKey(rule)) return rule;
  return std::nullopt;
}

const char* ruleTitle(LengthRule rule) {
  switch (rule) {
    case LengthRule::tracks:
      return "Copper tracks only";
    case LengthRule::kicad6:
      return "KiCad 6\u20137 DRC";
    case LengthRule::kicad8:
      return "KiCad 8 DRC";
    case LengthRule::kicad9:
      return "KiCad 9 DRC";
    case LengthRule::kicad10:
      return "KiCad 10 DRC";
  }
  return "";
}

LengthRule ruleForVersion(int fileVersion) {
  switch (kicadReleaseForVersion(fileVersion)) {
    case KicadRelease::kicad6:
    case KicadRelease::kicad7:
      return LengthRule::kicad6;
    case KicadRelease::kicad8:
      return LengthRule::kicad8;
    case KicadRelease::kicad9:
      return LengthRule::kicad9;
    case KicadRelease::kicad10:
      return LengthRule::kicad10;
  }
  return LengthRule::kicad6;
}

namespace {

// The outermost two places of a set, or nothing when it holds fewer than two.
bool outermost(CopperSet set, int& top, int& bottom) {
  if (!set || !(set & (set - 1))) return false;
  top = __builtin_ctz(set);
  bottom = 31 - __builtin_clz(set);
  return true;
}

// The place of a copper layer in KiCad 9's numbering: F.Cu 0, B.Cu 2, In_k.Cu 2k + 2.
int kicad9Number(int place) {
  if (place == kFrontCopper) return 0;
  if (place == kBackCopper) return 2;
  return 2 * place + 2;
}

// The copper layers KiCad 9's DRC looks at for a via: it walks the layer numbers from the
// via's top layer to its bottom one, and numbers no longer follow the stack.
CopperSet kicad9Walk(const BoardVia& via) {
  const int from = kicad9Number(via.top), to = kicad9Number(via.bottom);
  CopperSet seen = 0;
  for (int p = via.top; p <= via.bottom; ++p) {
    const int n = kicad9Number(p);
    if (n >= from && n <= to) seen |= copperBit(p);
  }
  return seen;
}

// The whole nanometres of a track as KiCad 6 and 7 add them: each track's length in
// double, added to an int total, so truncated track by track.
int64_t truncatedTrack(const BoardTrack& t) {
  if (!t.arc) {
    const int64_t dx = int64_t{t.end.x} - t.start.x, dy = int64_t{t.end.y} - t.start.y;
    const unsigned __int128 square = static_cast<unsigned __int128>(static_cast<__int128>(dx) *
                                                                    dx) +
                                     static_cast<unsigned __int128>(static_cast<__int128>(dy) * dy);
    uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<long double>(square)));
    while (static_cast<unsigned __int128>(root) * root > square) --root;
    while (static_cast<unsigned __int128>(root + 1) * (root + 1) <= square) ++root;
    return static_cast<int64_t>(root);
  }
  return static_cast<int64_t>(std::floor(kicadArcLength(t.start, t.mid, t.end)));
}

using ArcLength = double (*)(BoardPoint start, BoardPoint mid, BoardPoint end);

// The parts every DRC rule shares: vias by the via function, pad-to-die when asked; exact
// track sums measure arcs with arcLength.
template <typename ViaLength>
std::vector<NetLength> drcLengths(const BoardModel& board, bool exactTracks, bool padToDie,
                                  ViaLength viaLength, std::vector<int64_t>* perVia,
                                  ArcLength arcLength = kicadArcLength) {
  const size_t nets = board.nets.size();
  std::vector<NetLength> out(nets);
  // Tracks: KiCad's doubles summed exactly (KiCad 8, 9), or truncated one by one (6, 7).
  std::vector<ExactLength> sums(exactTracks ? nets : 0);
  for (const BoardTrack& t : board.tracks) {
    const size_t n = static_cast<size_t>(t.net);
    if (!exactTracks)
      out[n].tracksNm += truncatedTrack(t);
    else if (t.arc)
      sums[n].add(static_cast<long double>(arcLength(t.start, t.mid, t.end)));
    else
      sums[n].straight(t.start, t.end);
  }
  for (size_t n = 0; n < sums.size(); ++n) out[n].tracksNm = sums[n].nanometres();
  const ByNet tracks(board.tracks, nets), vias(board.vias, nets), pads(board.pads, nets);
  const ViaTouches touches(board, tracks, vias, pads);
  if (perVia) perVia->assign(board.vias.size(), 0);
  for (size_t i = 0; i < board.vias.size(); ++i) {
    const BoardVia& via = board.vias[i];
    NetLength& net = out[static_cast<size_t>(via.net)];
    int64_t counted = 0, physical = 0;
    if (board.viaHeights) viaLength(via, touches.of(i).withVias, counted, physical);
    if (perVia) (*perVia)[i] = counted;
    ++net.vias;
    net.viaNm += counted;
    net.physicalViaNm += physical;
  }
  if (padToDie)
    for (const BoardPad& pad : board.pads)
      out[static_cast<size_t>(pad.net)].padToDieNm += pad.dieLength;
  for (size_t n = 0; n < nets; ++n) {
    NetLength& net = out[n];
    const int64_t extra = net.viaNm + net.padToDieNm;
    net.totalNm = net.tracksNm + extra;
    net.micrometres = exactTracks ? sums[n].micrometres(extra) : (net.totalNm + 500) / 1000;
  }
  return out;
}

// The physical span of a via: between the outermost of its layers that the net reaches it
// on (tracks, pads, other vias, a zone forcing its pad).
int64_t physicalSpan(const std::vector<StackupLayer>& stack, const BoardVia& via,
                     CopperSet touched) {
  int top = 0, bottom = 0;
  const CopperSet connected = (touched | via.zoneFlashed) & spanSet(via.top, via.bottom);
  return outermost(connected, top, bottom)
             ? layerDistance(stack, top, bottom, LayerEnds::halfCopper)
             : 0;
}

}  // namespace

std::vector<NetLength> lengthsByTracks(const BoardModel& board) {
  std::vector<NetLength> out(board.nets.size());
  for (size_t n = 0; n < out.size(); ++n) {
    out[n].tracksNm = out[n].totalNm = board.nets[n].tracks.nanometres();
    out[n].micrometres = board.nets[n].tracks.micrometres();
  }
  return out;
}

// The stackup KiCad 8 and 9 measure vias in: the file's; else the default one they build
// when the file's (setup) closes, from the board thickness known then; none at all (every
// via 0) for a file without (setup).
static std::vector<StackupLayer> kicad9Stackup(const BoardModel& board) {
  if (board.hasStackup) return board.stackup;
  if (!board.hasSetup) return {};
  BoardModel basis;  // what the default is built from
  basis.copper = board.copper;
  basis.frontMask = board.frontMask;
  basis.backMask = board.backMask;
  basis.thickness = board.setupThickness;
  return defaultStackup(basis);
}

// KiCad 6 and 7 (measured with 6.0.11; 7.0 read in its sources):
// - tracks and arcs: each track's length truncated to whole nanometres (the DRC adds the
//   double lengths into an int);
// - every via of the net adds the stackup distance of its own layer pair, whatever it
//   connects to: half of each end layer's copper and everything between (1.545 mm for a
//   through via of the 1.6 mm two-layer default); a lone via counts too; a blind or
//   micro via to a layer that is no copper counts from its copper layer (half) through
//   the whole of B.Cu (measured);
// - no stackup in the file: vias add nothing;
// - no pad-to-die;
// - a project without use_height_for_length_calcs: vias count, with no length (as in
//   every rule but KiCad 10's).
std::vector<NetLength> lengthsByKicad6(const BoardModel& board, std::vector<int64_t>* perVia) {
  const std::vector<StackupLayer> stack = board.hasStackup ? board.stackup
                                                           : std::vector<StackupLayer>();
  return drcLengths(
      board, false, false,
      [&](const BoardVia& via, CopperSet touched, int64_t& counted, int64_t& physical) {
        // Past B.Cu: no copper layer ends the distance, so B.Cu counts whole.
        const int bottom = via.pastBackCopper ? kBackCopper + 1 : via.bottom;
        counted = layerDistance(stack, via.top, bottom, LayerEnds::halfCopper);
        physical = physicalSpan(stack, via, touched);
      },
      perVia);
}

// KiCad 8 (read in its sources; there is no KiCad 8 here to ask):
// - tracks and arcs summed in double: the exact sum;
// - a via counts between the outermost of its own layers on which something of the net
//   touches it (a track, arc, pad or via overlapping its copper, or a zone that forces its
//   pad there, zone_layer_connections), half of each end layer's copper and everything
//   between; touched on fewer than two layers it adds nothing (a stub, a lone via);
// - no stackup in the file: KiCad's default one, built when the file's (setup) closes,
//   none without a (setup) (measured in KiCad 9; that KiCad 8 builds it too is read from
//   the sources of the 8 series' parser, unconfirmed);
// - pad-to-die: every pad of the net adds its die length.
std::vector<NetLength> lengthsByKicad8(const BoardModel& board, std::vector<int64_t>* perVia) {
  const std::vector<StackupLayer> stack = kicad9Stackup(board);
  return drcLengths(
      board, true, true,
      [&](const BoardVia& via, CopperSet touched, int64_t& counted, int64_t& physical) {
        counted = physical = physicalSpan(stack, via, touched);
      },
      perVia);
}

// KiCad 9 (measured with 9.0.8): as KiCad 8, except that KiCad 9 numbers its copper
// layers F.Cu 0, B.Cu 2, In1.Cu 4, In2.Cu 6... and its DRC still walks a via's layers by
// number from its top layer to its bottom one. So:
// - a through via sees F.Cu and B.Cu only: it counts F.Cu to B.Cu when the net touches it
//   on both, else nothing (tracks on F.Cu and In1.Cu: 0);
// - a via from the top or between inner layers sees all its layers and counts right;
// - a via from an inner layer to B.Cu sees none and counts nothing;
// - with no stackup in the file it builds the default one when the file's (setup) closes:
//   0.035 mm copper, 0.01 mm masks, the rest of the board thickness (as known then) shared
//   among the dielectrics; a file without (setup) has no stackup, and its vias count 0.
// - an arc's radius is capped at INT_MAX / 2 nm, so a nearly straight arc counts short
//   (kicad9ArcLength).
// The physical figure is what the walk in stack order would give.
std::vector<NetLength> lengthsByKicad9(const BoardModel& board, std::vector<int64_t>* perVia) {
  const std::vector<StackupLayer> stack = kicad9Stackup(board);
  return drcLengths(
      board, true, true,
      [&](const BoardVia& via, CopperSet touched, int64_t& counted, int64_t& physical) {
        physical = physicalSpan(stack, via, touched);
        int top = 0, bottom = 0;
        const CopperSet seen = (touched | via.zoneFlashed) & kicad9Walk(via);
        counted = outermost(seen, top, bottom)
                      ? layerDistance(stack, top, bottom, LayerEnds::halfCopper)
                      : 0;
      },
      perVia, kicad9ArcLength);
}

std::string noDelayReason(const BoardTuning& tuning, uint32_t choice) {
  if (choice == chainDelayChoice)
    return "a chain through series parts, which KiCad 10 gives no delay";
  if (choice >= tuning.choices.size()) return "the project defines no tuning profile";
  const NetTuning& c = tuning.choices[choice];
  if (c.profile.empty()) return "net class '" + c.netClass + "' names no tuning profile";
  if (c.index < 0)
    return "net class '" + c.netClass + "' names tuning profile '" + c.profile +
           "', which the project does not define";
  if (!tuning.profiles[static_cast<size_t>(c.index)].timeDomain)
    return "tuning profile '" + c.profile + "' (net class '" + c.netClass +
           "') has time-domain tuning off";
  return {};
}

std::string BoardLengths::noDelayReason(size_t i) const {
  if (delays.empty()) return noDelays.empty() ? "delays are KiCad 10's" : noDelays;
  if (i < chainNoDelays.size() && !chainNoDelays[i].empty()) return chainNoDelays[i];
  return ::noDelayReason(tuning, delays[i].choice);
}

bool BoardLengths::hasDelay(size_t i) const {
  if (i >= delays.size() || delays[i].choice >= tuning.choices.size()) return false;
  const NetTuning& c = tuning.choices[delays[i].choice];
  return c.index >= 0 && tuning.profiles[static_cast<size_t>(c.index)].timeDomain;
}

bool BoardLengths::timeDomain() const {
  std::vector<uint8_t> shown(tuning.choices.size(), 0);
  for (size_t i = 0; i < shown.size(); ++i)
    shown[i] = ::noDelayReason(tuning, static_cast<uint32_t>(i)).empty();
  for (const NetDelay& d : delays)
    if (d.choice < shown.size() && shown[d.choice]) return true;
  return false;
}

std::vector<NetLength> computeLengths(const BoardModel& board, LengthRule rule,
                                      std::vector<int64_t>* perVia) {
  if (perVia) perVia->assign(board.vias.size(), 0);
  switch (rule) {
    case LengthRule::tracks:
      return lengthsByTracks(board);
    case LengthRule::kicad6:
      return lengthsByKicad6(board, perVia);
    case LengthRule::kicad8:
      return lengthsByKicad8(board, perVia);
    case LengthRule::kicad9:
      return lengthsByKicad9(board, perVia);
    case LengthRule::kicad10:
      return lengthsByKicad10(board);
  }
  return lengthsByTracks(board);
}

std::vector<std::vector<LengthShare>> lengthShares(const BoardModel& board, LengthRule rule,
                                                   const std::vector<int64_t>& perVia) {
  std::vector<std::vector<LengthShare>> out(board.nets.size());
  if (rule == LengthRule::kicad10) return out;
  assert(perVia.size() == board.vias.size());
  // A net has items on a few layers: a short list per net beats a map.
  std::vector<std::vector<std::pair<int8_t, ExactLength>>> exact(
      rule == LengthRule::kicad6 ? 0 : board.nets.size());
  auto share = [&](size_t net, LengthShare::Kind kind, int place) -> LengthShare& {
    for (LengthShare& s : out[net])
      if (s.kind == kind && s.place == place) return s;
    LengthShare s;
    s.kind = kind;
    s.place = static_cast<int8_t>(place);
    out[net].push_back(s);
    return out[net].back();
  };
  for (const BoardTrack& t : board.tracks) {
    const size_t n = static_cast<size_t>(t.net);
    LengthShare& s = share(n, LengthShare::track, t.layer);
    ++s.count;
    // The same sums as the rule: KiCad 6-7 truncate track by track, later ones add exactly.
    if (rule == LengthRule::kicad6) {
      s.nm += truncatedTrack(t);
      continue;
    }
    auto it = std::find_if(exact[n].begin(), exact[n].end(),
                           [&](const auto& e) { return e.first == t.layer; });
    if (it == exact[n].end()) it = exact[n].insert(exact[n].end(), {t.layer, ExactLength()});
    if (t.arc && rule == LengthRule::kicad9)
      it->second.add(static_cast<long double>(kicad9ArcLength(t.start, t.mid, t.end)));
    else if (t.arc && rule != LengthRule::tracks)
      it->second.add(static_cast<long double>(kicadArcLength(t.start, t.mid, t.end)));
    else if (t.arc)
      it->second.arc(t.start, t.mid, t.end);
    else
      it->second.straight(t.start, t.end);
  }
  for (size_t n = 0; n < exact.size(); ++n)
    for (const auto& [place, length] : exact[n])
      share(n, LengthShare::track, place).nm = length.nanometres();
  const bool padToDie = rule == LengthRule::kicad8 || rule == LengthRule::kicad9;
  // KiCad 6 and 7 measure tracks and vias only; pads joined them with pad-to-die in KiCad 8
  // (copper tracks only: as the release that wrote the file).
  const bool pads = padToDie || (rule == LengthRule::tracks &&
                                 ruleForVersion(board.version) != LengthRule::kicad6);
  for (size_t i = 0; i < board.vias.size(); ++i) {
    LengthShare& s = share(static_cast<size_t>(board.vias[i].net), LengthShare::via,
                           board.vias[i].top);
    ++s.count;
    s.nm += perVia[i];
  }
  for (const BoardPad& pad : board.pads) {
    if (!pads) break;
    LengthShare& s = share(static_cast<size_t>(pad.net), LengthShare::pad,
                           pad.onBack ? kBackCopper : kFrontCopper);
    ++s.count;
    if (padToDie) s.nm += pad.dieLength;
  }
  for (std::vector<LengthShare>& shares : out)
    std::sort(shares.begin(), shares.end(), [](const LengthShare& a, const LengthShare& b) {
      return a.kind != b.kind ? a.kind < b.kind : a.place < b.place;
    });
  return out;
}

// ---- the choice ----

LengthRule effectiveRule(int fileVersion, std::optional<LengthRule> choice) {
  return choice ? *choice : ruleForVersion(fileVersion);
}
