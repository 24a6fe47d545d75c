#include "app/ShownRules.h"

#include <memory>
#include <string>

#include "app/App.h"
#include "core/drc/BoardRules.h"
#include "core/files/FilePoll.h"
#include "core/lengths/LengthRules.h"
#include "core/files/SignalList.h"
#include "tables/Tables.h"

namespace {

// A file's status at a look; a missing file is a status of its own.
struct LookedAt {
  bool exists = false;
  FileStatus st;
};

LookedAt statusOf(const std::string& path) {
  LookedAt s;
  s.exists = platform::statusOf(path, s.st);
  return s;
}

bool moved(const LookedAt& now, const LookedAt& before) {
  return now.exists != before.exists || (now.exists && fileChanged(now.st, before.st));
}

struct Shown {
  std::unique_ptr<BoardRules> rules = std::make_unique<BoardRules>();
  std::vector<RuleNet> nets;
  std::shared_ptr<const BoardLengths> lengths;  // what nets were built from
  uint64_t generation = 0;
  // The KiCad board whose rule files are watched, and the release that reads them; "" for
  // any other file.
  std::string board;
  KicadRelease release = KicadRelease::kicad9;
  // The files' status when last read: a change from it is a save.
  LookedAt project, ruleFile;
  // The last read was refused while the files moved; the verdicts before it are shown.
  bool waiting = false;
};
Shown shown;

bool kicadShown() {
  return signalListKind == FileKind::kicadBoard && currentLengths != nullptr &&
         currentLengths->kicad;
}

// The list's names in record order, as a board read gives them (the lengths come apart).
std::vector<BoardNet> boardNetsOfList() {
  std::vector<BoardNet> nets;
  nets.reserve(signalList.size());
  for (const Signal& s : signalList) nets.push_back(BoardNet{s.name, 0});
  return nets;
}

// The nets as the rules see them; none while the lengths are not those of the list (a
// watcher's read that names other nets, before the reload that follows it).
std::vector<RuleNet> currentNets() {
  if (currentLengths == nullptr || currentLengths->nets.size() != signalList.size()) return {};
  return ruleNetsOf(boardNetsOfList(), *currentLengths);
}

// The nets for the lengths shown, built whole.
void buildNets() {
  shown.nets = currentNets();
  shown.lengths = shown.nets.empty() ? nullptr : currentLengths;
}

bool sameShape(const std::vector<LengthShare>& a, const std::vector<LengthShare>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].place != b[i].place) return false;
  return true;
}

// New lengths of the same nets: where every net keeps its parts' kinds and layers (a save
// that moved lengths only), the numbers are written over the nets kept; otherwise the nets
// are built whole. True when in place: the rules may then keep which rule takes which net
// without comparing the nets again (a net renamed comes with a reload, which loads the
// rules anew).
bool takeLengths() {
  const BoardLengths* before = shown.lengths.get();
  const BoardLengths* now = currentLengths.get();
  bool same = before != nullptr && now != nullptr && before->kicad == now->kicad &&
              shown.nets.size() == now->nets.size() && before->nets.size() == now->nets.size() &&
              before->shares.size() == now->shares.size() &&
              before->measured.size() == now->measured.size() &&
              now->nets.size() == signalList.size();
  for (size_t i = 0; same && i < now->shares.size(); ++i)
    same = sameShape(before->shares[i], now->shares[i]);
  if (!same) {
    buildNets();
    return false;
  }
  moveRuleLengths(*now, shown.nets);
  shown.lengths = currentLengths;
  return true;
}

bool refused(const RulesReport& report) {
  return !report.ruleFileError.empty() || !report.projectError.empty();
}

void adopt(std::unique_ptr<BoardRules> rules) {
  shown.rules = std::move(rules);
  shown.waiting = false;
  ++shown.generation;
}

}  // namespace

const BoardRules& shownRules() { return *shown.rules; }
const std::vector<RuleNet>& shownRuleNets() { return shown.nets; }
uint64_t shownRulesGeneration() { return shown.generation; }

void loadShownRules() {
  buildNets();
  shown.board.clear();
  if (kicadShown()) {
    // Taken before the reads: a save while they run is a change for the next look.
    shown.board = currentFile;
    shown.release = releaseForRule(currentLengths->rule, currentLengths->fileVersion);
    const RuleFilePaths paths = ruleFilesOf(currentFile);
    shown.project = statusOf(paths.project);
    shown.ruleFile = statusOf(paths.rules);
  }
  auto rules = std::make_unique<BoardRules>();
  loadBoardRules(*rules, currentFile, currentLengths.get(), boardNetsOfList());
  rules->evaluate(shown.nets);
  adopt(std::move(rules));
}

void judgeShownRules() {
  // A board saved by another release, or lengths by another release's rule, read the rule
  // files as that release does; an EAGLE board's classes come with its lengths.
  if ((kicadShown() && (shown.board != currentFile ||
                        shown.release != releaseForRule(currentLengths->rule, currentLengths->fileVersion))) ||
      (currentLengths != nullptr && !currentLengths->kicad)) {
    loadShownRules();
    return;
  }
  if (takeLengths())
    shown.rules->evaluateMoved(shown.nets);
  else
    shown.rules->evaluate(shown.nets);
  ++shown.generation;
}

bool pollRuleFiles() {
  if (shown.board.empty()) return false;
  const RuleFilePaths paths = ruleFilesOf(shown.board);
  const LookedAt project = statusOf(paths.project), ruleFile = statusOf(paths.rules);
  const bool saved = moved(project, shown.project) || moved(ruleFile, shown.ruleFile);
  if (!saved && !shown.waiting) return false;
  shown.project = project;
  shown.ruleFile = ruleFile;
  auto rules = std::make_unique<BoardRules>();
  loadKicadRules(*rules, shown.board, shown.release);
  // Refused while the files still move: likely a save caught half-way. Good verdicts stay
  // until a look finds the files as they were; a refusal then is the files' own.
  if (refused(rules->evaluate(shown.nets)) && saved && !refused(shown.rules->report())) {
    shown.waiting = true;
    return false;
  }
  adopt(std::move(rules));
  return true;
}
