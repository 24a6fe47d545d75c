// The board's own length rules for the shown file, with their verdicts: loaded with every
// load, judged again whenever the lengths move, read again when the project or rule file
// beside a KiCad board is saved. The match window shows them; nothing else changes them.
#pragma once

#include <cstdint>
#include <vector>

class BoardRules;
struct RuleNet;

// The rules of the shown file and their verdicts; no rules before the first load.
const BoardRules& shownRules();
// The nets they judged, in record order (signalList's); empty for a lengths file.
const std::vector<RuleNet>& shownRuleNets();
// Counts every new set of verdicts, so a view rebuilds its rows only when they changed.
uint64_t shownRulesGeneration();

// At every load, after currentFile, currentLengths and signalList are the new file's: reads
// what rules it has (a KiCad board's project and rule file, an EAGLE board's classes, none
// for a lengths file) and judges its nets. Shows a rule file KiCad refuses at once: there
// are no earlier verdicts to keep.
void loadShownRules();
// After the watcher stored new lengths of the same nets: judges them again with the rules
// read last, which keep which rule takes which net.
void judgeShownRules();

// The watcher's look at NAME.kicad_pro and NAME.kicad_dru beside a shown KiCad board, on
// its ticks and on the folder's events: when either changed, appeared or went (mtime at
// full resolution, size, inode), both are read again. A read KiCad would refuse may be a
// save caught half-way: the verdicts shown stay until the files have stood unchanged for
// one more look, and only then is the error shown. True when the verdicts changed.
bool pollRuleFiles();
