// Signals through series parts: nets that a series resistor, an AC-coupling capacitor, a
// ferrite bead or a common-mode choke joins form one chain, whose length runs from driver to
// receiver across the parts. Found from the board's parts and pads alone (no schematic).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/board/Board.h"
#include "core/board/BoardModel.h"
#include "core/lengths/LengthRules.h"

struct ChainOptions {
  // The reference prefixes (the letters before the first digit) of series candidates:
  // resistors, capacitors, inductors and chokes, ferrite beads, resistor networks.
  std::vector<std::string> prefixes = {"R", "C", "L", "FB", "RN"};
  // Those of them whose parts of 2n pads are networks joining pad k with pad 2n + 1 - k:
  // resistor arrays. Not R (a four-terminal current shunt is one resistor) nor L (common-
  // mode chokes number their windings 1-4/2-3 or 1-2/3-4, as their makers do).
  std::vector<std::string> networkPrefixes = {"RN"};
  // A net with more pads than this is a supply whatever its name: a signal with a driver,
  // eight loads and their terminations stays below it, a rail feeding a few chips and their
  // decoupling capacitors does not.
  int maxSignalPads = 16;
};

// A net is a supply or ground net, never joined through a part, when it has more pads than
// options.maxSignalPads, its class's name says power, pwr, supply, gnd or ground, its name
// (its last path part, case ignored) begins with "+" ("+3V3", "+BATT") or with "-" and a
// digit ("-12V"), or a word of it (letters and digits between other characters) is a ground
// (has GND in it, or begins with EARTH), a rail (begins with VCC, VDD, VEE, VSS, VBUS, VBAT,
// VIN, VSYS or VREF) or a voltage ("3V3", "1V8", "5V", "12VA", also after P or PP: "PP3V3").
bool isSupplyNet(std::string_view name, std::string_view className, int pads,
                 const ChainOptions& options);

// A net KiCad or EAGLE named by itself ("Net-(R1-Pad2)", "unconnected-(U1-Pad3)", "N$12"),
// not the designer.
bool isMadeUpName(std::string_view name);

// One series part of a chain: the part (BoardSeries::parts), its two pads (BoardSeries::pads)
// in the chain's direction (the first on the member nearer the driver) and its span, the
// distance of the two pads' centres.
struct ChainPart {
  int32_t part = 0;
  int32_t padIn = 0;
  int32_t padOut = 0;
  int64_t spanNm = 0;
};

struct SeriesChain {
  std::string name;
  // Its nets (board order indices), from the driver end on along the parts where the chain
  // is a line; a branched chain's other members follow in the order they are reached.
  std::vector<int32_t> members;
  std::vector<ChainPart> parts;
  // Members with more than two pads (a branch or a stub), with their pad counts; or parts
  // that close a loop. Its length is still the sum of all its pieces.
  std::vector<std::pair<int32_t, int32_t>> branches;  // member, pads
  bool loop = false;
  bool branched() const { return loop || !branches.empty(); }
};

// The chains of a board whose nets are named names, in the order of each chain's first
// member. Nets outside every chain are not listed.
std::vector<SeriesChain> findChains(const std::vector<std::string>& names,
                                    const BoardSeries& series,
                                    const ChainOptions& options = ChainOptions());

// A chain's length in nanometres: its members' lengths (memberNm, per net of the board) and
// its parts' spans.
int64_t chainNanometres(const SeriesChain& chain, const std::vector<int64_t>& memberNm);

// The board's nets as chains show them: each chain (its name, its length rounded half up to
// whole micrometres) at the place of its first member, every net outside a chain as it is.
std::vector<BoardNet> chainedNets(const std::vector<BoardNet>& nets,
                                  const std::vector<SeriesChain>& chains,
                                  const std::vector<int64_t>& memberNm);

// A chain's delay (KiCad 10's time domain, attoseconds): its members' delays (lengths.delays,
// per net of the board) and each part's span at the delay per millimetre of its pads' copper
// side in the tuning profile of the driver-end member's class, as partAs lists them (KiCad
// gives a part no delay of its own). why says what is missing where it has none: a member
// without a delay (partAs then empty), a profile without a delay for a part's side (partAs
// the parts before it).
struct ChainDelay {
  NetDelay delay;
  std::vector<int64_t> partAs;
  std::string why;
};
ChainDelay chainDelay(const SeriesChain& chain, const std::vector<std::string>& names,
                      const BoardLengths& lengths, const BoardSeries& series);

// A board read as chains show it: nets becomes the records chainedNets gives, and every
// per-net part of lengths follows them (a chain's parts are its members' sums; it has no
// shares and no stored name, so the board's rules, which name nets, leave it alone), and
// lengths.chainTexts holds each chain's pieces for its tooltip: each member net with its
// length, each part with its span, where it branches, the total and the rule.
void showAsChains(std::vector<BoardNet>& nets, BoardLengths& lengths, const BoardSeries& series,
                  const ChainOptions& options = ChainOptions());
