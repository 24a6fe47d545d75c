// The board rules over the generated 20,000-net KiCad board: 20 length and skew rules by net
// name, class and pair, on classes by pattern. What a save of the board costs on top of
// reading it (the nets keep their names, only lengths move), and what a save of the project
// or rule file costs (every net's class and rules worked out again).
#include <FL/Fl_Tabs.H>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MatchWindow.h"
#include "app/ShownFile.h"
#include "bench_util.h"
#include "core/board/ReadBoard.h"
#include "core/drc/BoardRules.h"
#include "core/files/FileText.h"
#include "core/kicad/KicadBoard.h"
#include "core/lengths/LengthRules.h"

namespace {

// The generated board, read once with every net's parts by KiCad 9's rule (the default for
// its file), as the window reads it.
struct ReadBoard {
  std::vector<BoardNet> nets;
  BoardLengths lengths;
};
const ReadBoard& board() {
  static ReadBoard read;
  if (!read.nets.empty()) return read;
  const std::string path = bench::scratchPath("rules-big.kicad_pcb");
  const std::string command = std::string("python3 '") + NETSPAN_BENCH_SOURCE_DIR +
                              "/gen-kicad-board' '" + path + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "gen-kicad-board failed\n");
  FileText text;
  std::string why;
  if (!text.read(path) ||
      !readBoard(FileKind::kicadBoard, text.view(), {}, read.nets, why, &read.lengths))
    std::fprintf(stderr, "the generated board does not read: %s\n", why.c_str());
  return read;
}
const std::vector<BoardNet>& boardNets() { return board().nets; }

// The board after a save that moved every length by scale (parts with them).
BoardLengths scaled(double scale) {
  BoardLengths out = board().lengths;
  for (NetLength& n : out.nets) n.totalNm = static_cast<int64_t>(n.totalNm * scale);
  for (std::vector<LengthShare>& shares : out.shares)
    for (LengthShare& s : shares) s.nm = static_cast<int64_t>(s.nm * scale);
  return out;
}

// Ten classes by name pattern (a wildcard and a regular expression each), so every net's
// class takes the patterns' work.
std::string projectText() {
  std::string classes = "{\"name\": \"Default\", \"priority\": 2147483647}";
  std::string patterns;
  for (int c = 0; c < 10; ++c) {
    classes += ", {\"name\": \"BUS" + std::to_string(c) + "\", \"priority\": " + std::to_string(c) +
               "}";
    patterns += std::string(c ? ", " : "") + "{\"netclass\": \"BUS" + std::to_string(c) +
                "\", \"pattern\": \"/bus" + std::to_string(c) + "?/*\"}, " +
                "{\"netclass\": \"BUS" + std::to_string(c) + "\", \"pattern\": \"^/bus" +
                std::to_string(c) + "[0-9]{2}/SIG1[0-9]*$\"}";
  }
  return "{\"net_settings\": {\"meta\": {\"version\": 4}, \"classes\": [" + classes +
         "], \"netclass_patterns\": [" + patterns + "]}}";
}

// Twenty rules: windows per bus, skew per class, pairs, negations.
std::string ruleText() {
  std::string rules = "(version 1)\n(rule all (constraint length (max 500mm)))\n";
  for (int b = 0; b < 8; ++b)
    rules += "(rule bus" + std::to_string(b) + " (condition \"A.NetName == '/bus" +
             std::to_string(b * 3) +
             "/*'\") (constraint length (min 20mm) (opt 40mm) (max 60mm)))\n";
  for (int c = 0; c < 8; ++c)
    rules += "(rule class" + std::to_string(c) + " (condition \"A.NetClass == 'BUS" +
             std::to_string(c) +
             "' && A.NetName != '*SIG1?"
             "?'\") (constraint skew (max 5mm)))\n";
  rules +=
      "(rule pairs (condition \"A.inDiffPair('*')\") (constraint skew (max 0.1mm) "
      "(within_diff_pairs)))\n";
  rules +=
      "(rule has (condition \"A.hasNetclass('BUS9') || A.NetName == 'Net-(U1?-*'\") (constraint "
      "length (max 80mm)))\n";
  rules +=
      "(rule none (condition \"!(A.NetClass == 'Default') && A.NetName == '*SIG7'\") (constraint "
      "length (min 1mm)))\n";
  return rules;
}

std::vector<RuleNet> ruleNets(const std::vector<BoardNet>& nets, double scale) {
  static const BoardLengths plain = scaled(1.0), moved = scaled(1.01);
  return ruleNetsOf(nets, scale == 1.0 ? plain : moved);
}

// A save of the board: same nets, other lengths. Two length sets take turns so that every
// verdict is worked out anew; the nets with their parts are brought up to date inside the
// loop from the read, as the window does after each read.
void BM_BoardRules_BoardSaved(benchmark::State& state) {
  const std::vector<BoardNet>& nets = boardNets();
  BoardRules rules;
  rules.setKicad(KicadRelease::kicad9, readProjectFile(projectText()),
                 readRuleFile(ruleText(), KicadRelease::kicad9));
  rules.evaluate(ruleNets(nets, 1.0));
  static const BoardLengths plain = scaled(1.0), moved = scaled(1.01);
  std::vector<RuleNet> input;
  size_t violations = 0;
  int round = 0;
  for (auto _ : state) {
    ruleNetsOf(nets, (round++ & 1) ? plain : moved, input);
    violations = rules.evaluate(input).violations.size();
    benchmark::DoNotOptimize(violations);
  }
  state.counters["rules"] = double(rules.report().rules.size());
  state.counters["violations"] = double(violations);
  bench::setItems(state, int64_t(nets.size()));
}
BENCHMARK(BM_BoardRules_BoardSaved)->Unit(benchmark::kMillisecond);

// The verdicts alone, from nets already built, as the window asks for them after a save that
// moved lengths only (what the update costs the rules themselves).
void BM_BoardRules_Verdicts(benchmark::State& state) {
  const std::vector<BoardNet>& nets = boardNets();
  BoardRules rules;
  rules.setKicad(KicadRelease::kicad9, readProjectFile(projectText()),
                 readRuleFile(ruleText(), KicadRelease::kicad9));
  const std::vector<RuleNet> inputs[2] = {ruleNets(nets, 1.0), ruleNets(nets, 1.01)};
  rules.evaluate(inputs[0]);
  int round = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rules.evaluateMoved(inputs[++round & 1]).passed);
  bench::setItems(state, int64_t(nets.size()));
}
BENCHMARK(BM_BoardRules_Verdicts)->Unit(benchmark::kMillisecond);

// A save of the project or rule file: both read again, every net's class and rules anew.
void BM_BoardRules_RulesSaved(benchmark::State& state) {
  const std::vector<BoardNet>& nets = boardNets();
  const std::vector<RuleNet> input = ruleNets(nets, 1.0);
  const std::string project = projectText(), ruleFile = ruleText();
  size_t members = 0;
  for (auto _ : state) {
    BoardRules rules;
    rules.setKicad(KicadRelease::kicad9, readProjectFile(project),
                   readRuleFile(ruleFile, KicadRelease::kicad9));
    const RulesReport& r = rules.evaluate(input);
    members = 0;
    for (const RuleVerdict& v : r.rules)
      for (const ConstraintVerdict& c : v.constraints) members += c.members.size();
    benchmark::DoNotOptimize(members);
  }
  state.counters["members"] = double(members);
  bench::setItems(state, int64_t(nets.size()));
}
BENCHMARK(BM_BoardRules_RulesSaved)->Unit(benchmark::kMillisecond);

// K net classes, one pattern each, over the 20,000 nets: a third plain names, a third
// wildcards, a third regular expressions, each taking some nets of one bus (the board has
// 312). What a save of the project file costs when it has many classes: every net's class
// and the class summary anew.
std::string manyClasses(int k, bool overlapping) {
  std::string classes = "{\"name\": \"Default\", \"priority\": 2147483647}", patterns;
  for (int c = 0; c < k; ++c) {
    const std::string name = "C" + std::to_string(c), bus = std::to_string(c % 312);
    classes += ", {\"name\": \"" + name + "\", \"priority\": " + std::to_string(c) + "}";
    std::string pattern;
    if (overlapping)  // every one takes the bus nets: each of them is in every class
      pattern = c % 2 ? "/bus*" + std::to_string(c % 10) + "*" : "^/bus[0-9]+/SIG[0-9]+$";
    else if (c % 3 == 0)
      pattern = "/bus" + bus + "/SIG" + std::to_string((c % 312) * 64 + 1 + c / 312);
    else if (c % 3 == 1)
      pattern = "/bus" + bus + "/SIG*" + std::to_string(c / 312 % 10);
    else
      pattern = "^/bus" + bus + "/SIG[0-9]*" + std::to_string(c / 312 % 10) + "$";
    patterns += std::string(c ? ", " : "") + "{\"netclass\": \"" + name + "\", \"pattern\": \"" +
                pattern + "\"}";
  }
  return "{\"net_settings\": {\"meta\": {\"version\": 4}, \"classes\": [" + classes +
         "], \"netclass_patterns\": [" + patterns + "]}}";
}

void manyClassesRun(benchmark::State& state, bool overlapping) {
  const std::vector<BoardNet>& nets = boardNets();
  const std::vector<RuleNet> input = ruleNets(nets, 1.0);
  const std::string project = manyClasses(int(state.range(0)), overlapping);
  const std::string ruleFile =
      "(version 1)\n(rule c (condition \"A.NetClass == 'C1*'\")"
      " (constraint length (max 50mm)))\n";
  size_t classes = 0;
  for (auto _ : state) {
    BoardRules rules;
    rules.setKicad(KicadRelease::kicad9, readProjectFile(project),
                   readRuleFile(ruleFile, KicadRelease::kicad9));
    classes = rules.evaluate(input).classes.size();
    benchmark::DoNotOptimize(classes);
  }
  state.counters["classes"] = double(classes);
  bench::setItems(state, int64_t(nets.size()));
}
void BM_BoardRules_ManyClasses(benchmark::State& state) { manyClassesRun(state, false); }
BENCHMARK(BM_BoardRules_ManyClasses)
    ->Arg(0)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// The same number of classes, each taking most nets (a wildcard or a regular expression for
// the whole bus): the classes' output is K names per net, and the class summary K lists.
void BM_BoardRules_OverlappingClasses(benchmark::State& state) { manyClassesRun(state, true); }
BENCHMARK(BM_BoardRules_OverlappingClasses)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The window's share of a save of the board: the shown rules judge the new lengths of the
// same nets (RuleNets built from the read, verdicts), the Board rules tab lays its rows out
// anew and draws the rows in view. Two length sets take turns, as in BoardSaved.
void BM_RulesTabAfterBoardSave(benchmark::State& state) {
  boardNets();  // writes the board
  const std::string board = bench::scratchPath("rules-big.kicad_pcb");
  std::ofstream(bench::scratchPath("rules-big.kicad_pro")) << projectText();
  std::ofstream(bench::scratchPath("rules-big.kicad_dru")) << ruleText();
  ReadInfo read;
  if (!shownFile.open(board, &read) || read.lengths == nullptr) {
    state.SkipWithError("the generated board does not load");
    return;
  }
  // The other length set: every net 1 % longer, its parts as they were.
  auto longer = std::make_shared<BoardLengths>(*read.lengths);
  for (NetLength& n : longer->nets) {
    n.totalNm += n.totalNm / 100;
    n.micrometres = (n.totalNm + 500) / 1000;
  }
  const std::shared_ptr<const BoardLengths> sets[2] = {read.lengths, longer};
  Fl_Group::current(nullptr);
  auto* main = new MainWindow("netspan bench");
  main->window->show();
  showMatchWindow();
  matchWindow->tabs->value(matchWindow->rulesTab);
  settle();
  // What a poll of the saved board finds: the same nets, no total moved in its text.
  PollResult found;
  found.outcome = PollResult::updated;
  found.kind = FileKind::kicadBoard;
  int round = 0;
  for (auto _ : state) {
    found.lengths = sets[++round & 1];
    shownFile.apply(found);
    Fl::flush();
  }
  state.counters["rows"] = double(matchWindow->rulesTable->rows());
  state.counters["violations"] = double(shownFile.rules().rules().report().violations.size());
  bench::setItems(state, int64_t(signalList.size()));
  destroyMatchWindow();
  delete main;
  Fl_Group::current(nullptr);
  // A small lengths file in its place lets the board's lengths and rules go.
  shownFile.open(bench::lengthsFile(1));
  signalList.clear();
  currentFile.clear();
  shownFile.forgetWatch();
  settle();
}
BENCHMARK(BM_RulesTabAfterBoardSave)->Unit(benchmark::kMillisecond);

}  // namespace
