// Lengths as KiCad's DRC counts them: a board model (core/BoardModel) and a rule give each
// net its tracks, vias, pad-to-die and total. One plain function per KiCad release line,
// each with the facts it follows in its comment; the process-wide choice of rule that the
// window, the watcher and netspan-lengths apply when they read a board.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/board/BoardModel.h"
#include "core/eagle/EagleBoard.h"

// How a net's length is counted.
enum class LengthRule : uint8_t {
  tracks,   // copper tracks only: netspan's number before the rules, and EAGLE's
  kicad6,   // the DRC of KiCad 6 and 7
  kicad8,   // the DRC of KiCad 8
  kicad9,   // the DRC of KiCad 9
  kicad10,  // KiCad 10's one length calculation (DRC, tuning, net inspector)
};
constexpr LengthRule kAllRules[] = {LengthRule::kicad6, LengthRule::kicad8, LengthRule::kicad9,
                                    LengthRule::kicad10, LengthRule::tracks};

// The rule's word on the command line: "tracks", "kicad6", "kicad8", "kicad9", "kicad10".
const char* ruleKey(LengthRule rule);
// The rule for a key, or nothing for an unknown word.
std::optional<LengthRule> ruleFromKey(std::string_view key);
// The rule as the user reads it: "Copper tracks only", "KiCad 6–7 DRC", "KiCad 8 DRC",
// "KiCad 9 DRC", "KiCad 10 DRC" (UTF-8).
const char* ruleTitle(LengthRule rule);

// The rule of the KiCad release that writes a file of this (version YYYYMMDD): the DRC
// whose numbers the file's author sees. Files up to KiCad 6's format count as KiCad 6
// (which reads them), development versions as the release they lead to.
LengthRule ruleForVersion(int fileVersion);

// One net's length by a rule. Parts in whole nanometres; the total in micrometres, rounded
// half up once from the exact sum (so the parts, each rounded, may differ from it in the
// last digit).
struct NetLength {
  int64_t tracksNm = 0;  // tracks and arcs, as the rule counts them
  int32_t vias = 0;      // vias the rule counts (every via of the net, for the DRCs)
  int64_t viaNm = 0;     // their length as the rule counts it
  // Their physical length: each via from the outermost copper layer the net reaches it on
  // to the other. Differs from viaNm where the rule counts otherwise (KiCad 6-7: each
  // via's full span; KiCad 9: vias between inner layers count nothing).
  int64_t physicalViaNm = 0;
  int64_t padToDieNm = 0;   // the die lengths of the net's pads
  int64_t totalNm = 0;      // the total to the nearest nanometre
  int64_t micrometres = 0;  // the total: what the DRC reports
};

// One function per rule; each gives every net of board, in the board's order.
std::vector<NetLength> lengthsByTracks(const BoardModel& board);
// The DRC rules' perVia, when given, learns each via's counted length (board.vias order).
std::vector<NetLength> lengthsByKicad6(const BoardModel& board,
                                       std::vector<int64_t>* perVia = nullptr);
std::vector<NetLength> lengthsByKicad8(const BoardModel& board,
                                       std::vector<int64_t>* perVia = nullptr);
std::vector<NetLength> lengthsByKicad9(const BoardModel& board,
                                       std::vector<int64_t>* perVia = nullptr);
// What KiCad 10's calculation leaves of a net beside its total, for its time domain (each
// run's delay by the layer it lies on, each via's by the layers it spans): the runs after
// merging and clipping, and the layers each via spans (top == bottom: a stub or nothing).
struct Kicad10Net {
  struct Run {
    int8_t layer;  // copper place
    int64_t nm;    // its length as KiCad 10 adds it
  };
  struct ViaSpan {
    uint32_t via;        // index into BoardModel::vias
    int8_t top, bottom;  // copper places; -1 when nothing connects to it
  };
  std::vector<Run> runs;
  std::vector<ViaSpan> vias;  // none where the project uses no via heights
};
std::vector<NetLength> lengthsByKicad10(const BoardModel& board,
                                        std::vector<Kicad10Net>* parts = nullptr);
std::vector<NetLength> computeLengths(const BoardModel& board, LengthRule rule,
                                      std::vector<int64_t>* perVia = nullptr);

// One net's delay by KiCad 10's time domain (its tuning profiles), in whole attoseconds, as
// KiCad 10's DRC adds it (core/lengths/Delays): each merged and clipped track run's length
// times its layer's delay per millimetre, truncated to the attosecond; each via's height
// between the layers its signal uses times the via delay per millimetre (or the profile's
// fixed delay for those layers), truncated too; the pads' die delays. A profile without
// time-domain tuning keeps the die delays only, and a net without a profile has none at
// all: KiCad's DRC then holds 0 against a limit in ps, which netspan shows as no delay.
struct NetDelay {
  int64_t tracksAs = 0;
  int32_t vias = 0;  // vias counted (as for lengths, none without via heights)
  int64_t viasAs = 0;
  int64_t padToDieAs = 0;
  int64_t totalAs = 0;  // what KiCad 10's DRC compares a limit in ps with
  uint32_t choice = 0;  // which of the board's tuning choices the net follows
};
// The choice of a record that is a chain through series parts (core/chains/Chains), which
// KiCad 10 gives no delay: its nets are several, and its parts have none.
constexpr uint32_t chainDelayChoice = UINT32_MAX;

// Why a net shows no delay ("net class 'Default' names no tuning profile", ...), or "" when
// it has one: its class names a profile of the project with time-domain tuning on.
std::string noDelayReason(const BoardTuning& tuning, uint32_t choice);

// A share of a net's length: its items of one kind on one copper layer, as KiCad's DRC takes
// them one by one for a rule with an item-type condition or a layer clause.
struct LengthShare {
  enum Kind : uint8_t { track, via, pad } kind = track;
  int8_t place = kFrontCopper;  // the item's layer as KiCad files it: a via its top layer, a
                                // pad its footprint's side; -1 a track on no known copper layer
  int32_t count = 0;            // items
  int64_t nm = 0;               // their length by the rule (a pad's is its pad-to-die)
};

// Every net's shares by rule, in the board's order, kind then layer, from the vias' counted
// lengths that computeLengths gave: the items the rule's DRC measures (no pads before KiCad
// 8), so a net without shares is one it does not measure. Empty for KiCad 10, whose merging
// and clipping of tracks across pads leaves no per-item length to share out.
std::vector<std::vector<LengthShare>> lengthShares(const BoardModel& board, LengthRule rule,
                                                   const std::vector<int64_t>& perVia);

// ---- the user's choice ----

// The choice is a std::optional<LengthRule>, held by whoever shows the board: automatic
// (nothing), each KiCad board by the rule of the release that wrote it; or one fixed rule
// for every KiCad board. EAGLE boards count tracks only either way (EAGLE's own length
// tools count no via), and lengths files are shown as written.
// The rule a KiCad board of this file version gets under choice.
LengthRule effectiveRule(int fileVersion, std::optional<LengthRule> choice);

// What the numbers of a KiCad board are: its nets' lengths in millimetres, or KiCad 10's
// delays in picoseconds (for a board counted by the KiCad 10 rule whose project gives a net
// a delay; others stay in millimetres whatever is chosen). Chosen, like the rule, by
// whoever shows the board.
enum class LengthUnit : uint8_t { millimetres, picoseconds };

// What a board read gives beside its names and totals: the parts of every length, for
// tooltips and reports.
struct BoardLengths {
  bool kicad = true;                         // false: an EAGLE board, tracks only by its nature
  int fileVersion = 0;                       // a KiCad board's (version YYYYMMDD)
  LengthRule fileRule = LengthRule::tracks;  // the rule of the release that wrote it
  LengthRule rule = LengthRule::tracks;      // the rule the lengths follow
  std::vector<NetLength> nets;  // nets[i] is the i-th record of the read, in file order
  // For the board's own length rules (core/BoardRules), per net like nets:
  std::vector<std::string> storedNames;          // KiCad's stored name where it differs, else ""
  std::vector<std::vector<LengthShare>> shares;  // empty where the rule gives none
  std::vector<uint8_t> measured;                 // the DRC's length check finds an item of the net
  // The layer table's (name, the board's own name or ""), for the rules' layer clauses.
  std::vector<std::pair<std::string, std::string>> layerNames;
  EagleClasses eagleClasses;  // an EAGLE board's classes
  // KiCad 10's delays, per net like nets, and the tuning they follow: filled for a KiCad
  // board counted by the KiCad 10 rule whose project has tuning profiles, else empty.
  std::vector<NetDelay> delays;
  BoardTuning tuning;
  std::string noDelays;  // why delays is empty ("the project defines no tuning profile")
  // What the records of the read are: delays in ps where the unit chosen was picoseconds
  // and a net has a delay (a net without one then has none, NaN, in the records).
  LengthUnit unit = LengthUnit::millimetres;
  // Whether any net shows a delay: the board's numbers can be read in picoseconds.
  bool timeDomain() const;
  // Why net i shows no delay, "" when it has one.
  std::string noDelayReason(size_t i) const;
  // Whether net i has a delay (noDelayReason empty), without making the text.
  bool hasDelay(size_t i) const;
  // Per record when chains through series parts are shown (core/chains/Chains): a chain's
  // pieces as its tooltip lists them, "" for a net; empty when chains are not shown.
  std::vector<std::string> chainTexts;
  // Per record like chainTexts: why a chain has no delay (a member without one, ...), "" for
  // a net or a chain with one.
  std::vector<std::string> chainNoDelays;
};
