#include "app/ShownRules.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "core/files/FilePoll.h"
#include "core/files/Platform.h"
#include "core/files/ReadFile.h"
#include "core/files/SignalList.h"
#include "core/lengths/LengthRules.h"

namespace {

bool kicadShown(FileKind kind, const BoardLengths* lengths) {
  return kind == FileKind::kicadBoard && lengths != nullptr && lengths->kicad;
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
std::vector<RuleNet> netsOf(const BoardLengths* lengths) {
  if (lengths == nullptr || lengths->nets.size() != signalList.size()) return {};
  return ruleNetsOf(boardNetsOfList(), *lengths);
}

bool sameShape(const std::vector<LengthShare>& a, const std::vector<LengthShare>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].place != b[i].place) return false;
  return true;
}

bool refused(const RulesReport& report) {
  return !report.ruleFileError.empty() || !report.projectError.empty();
}

KicadRelease releaseOf(const BoardLengths& lengths) {
  return releaseForRule(lengths.rule, lengths.fileVersion);
}

}  // namespace

ShownRules::ShownRules() : rules_(std::make_unique<BoardRules>()) {}
ShownRules::~ShownRules() = default;

ShownRules::LookedAt ShownRules::statusOf(const std::string& path) {
  LookedAt s;
  s.exists = platform::statusOf(path, s.st);
  return s;
}

bool ShownRules::moved(const LookedAt& now, const LookedAt& before) {
  return now.exists != before.exists || (now.exists && fileChanged(now.st, before.st));
}

// Refused files that stand but cannot be opened (no permission, say) are tried again at
// every look, one open each; when the files are read, nothing is asked.
void ShownRules::noteUnopened(const RuleFilePaths& paths) {
  const bool refusal = refused(rules_->report());
  projectUnopened_ = refusal && project_.exists && !fileProblem(paths.project).empty();
  ruleFileUnopened_ = refusal && ruleFile_.exists && !fileProblem(paths.rules).empty();
}

void ShownRules::buildNets(const std::shared_ptr<const BoardLengths>& lengths) {
  nets_ = netsOf(lengths.get());
  netsFrom_ = nets_.empty() ? nullptr : lengths;
}

// New lengths of the same nets: where every net keeps its parts' kinds and layers (a save
// that moved lengths only), the numbers are written over the nets kept; otherwise the nets
// are built whole. True when in place: the rules may then keep which rule takes which net
// without comparing the nets again (a net renamed comes with a reload, which loads the
// rules anew).
bool ShownRules::takeLengths(const std::shared_ptr<const BoardLengths>& lengths) {
  const BoardLengths* before = netsFrom_.get();
  const BoardLengths* now = lengths.get();
  bool same = before != nullptr && now != nullptr && before->kicad == now->kicad &&
              nets_.size() == now->nets.size() && before->nets.size() == now->nets.size() &&
              before->shares.size() == now->shares.size() &&
              before->measured.size() == now->measured.size() &&
              now->nets.size() == signalList.size();
  for (size_t i = 0; same && i < now->shares.size(); ++i)
    same = sameShape(before->shares[i], now->shares[i]);
  if (!same) {
    buildNets(lengths);
    return false;
  }
  moveRuleLengths(*now, nets_);
  netsFrom_ = lengths;
  return true;
}

void ShownRules::adopt(std::unique_ptr<BoardRules> rules) {
  rules_ = std::move(rules);
  waiting_ = false;
  ++generation_;
}

std::optional<KicadRelease> ShownRules::sourceRelease(const LengthsSource& source) {
  const std::optional<LengthRule> rule = ruleFromKey(source.rule);
  if (source.board.empty() || !rule) return std::nullopt;
  const int major = std::atoi(source.kicad.c_str());
  if (major >= static_cast<int>(KicadRelease::kicad6) &&
      major <= static_cast<int>(KicadRelease::kicad10))
    return static_cast<KicadRelease>(major);
  // A KiCad the file does not name: the newest release of its rule.
  return releaseForRule(*rule, INT_MAX);
}

void ShownRules::buildNetsOfList(const LengthsSource& source) {
  std::unordered_map<std::string_view, std::string_view> stored;
  for (const auto& [record, name] : source.storedNames) stored.emplace(record, name);
  nets_.resize(signalList.size());
  for (size_t i = 0; i < signalList.size(); ++i) {
    const Signal& s = signalList[i];
    RuleNet& n = nets_[i];
    if (n.name != s.name) {
      n.name = s.name;
      const auto at = stored.find(s.name);
      n.kicadName = at == stored.end() ? std::string() : std::string(at->second);
    }
    // The writer's three decimals, which the float of the record only comes close to.
    n.length = std::round(static_cast<double>(s.length) * 1000.0) / 1000.0;
    // Only the totals are known: a net of 0 holds nothing KiCad's length check measures.
    n.measured = n.length > 0;
  }
  netsFrom_ = nullptr;
}

void ShownRules::watchBoard(const std::string& board, KicadRelease release) {
  // Taken before the reads: a save while they run is a change for the next look.
  board_ = board;
  release_ = release;
  const RuleFilePaths paths = ruleFilesOf(board);
  project_ = statusOf(paths.project);
  ruleFile_ = statusOf(paths.rules);
}

void ShownRules::load(const std::string& path, FileKind kind,
                      const std::shared_ptr<const BoardLengths>& lengths,
                      const std::shared_ptr<const LengthsSource>& source) {
  board_.clear();
  source_ = source;
  auto rules = std::make_unique<BoardRules>();
  const std::optional<KicadRelease> sourced = kind == FileKind::lengths && source
                                                  ? sourceRelease(*source)
                                                  : std::nullopt;
  if (sourced) {
    nets_.clear();
    buildNetsOfList(*source);
    watchBoard(source->board, *sourced);
    loadKicadRules(*rules, board_, release_);
  } else {
    buildNets(lengths);
    if (kicadShown(kind, lengths.get())) watchBoard(path, releaseOf(*lengths));
    loadBoardRules(*rules, path, lengths.get(), boardNetsOfList());
  }
  rules->evaluate(nets_);
  adopt(std::move(rules));
  if (!board_.empty())
    noteUnopened(ruleFilesOf(board_));
  else
    projectUnopened_ = ruleFileUnopened_ = false;
}

void ShownRules::judge(const std::string& path, FileKind kind,
                       const std::shared_ptr<const BoardLengths>& lengths,
                       const std::shared_ptr<const LengthsSource>& source) {
  if (kind == FileKind::lengths) {
    // Another board or KiCad, or a source come or gone, reads the rules anew; the same
    // ones judge the new lengths of the same nets.
    const std::optional<KicadRelease> sourced = source ? sourceRelease(*source) : std::nullopt;
    const std::optional<KicadRelease> before = source_ ? sourceRelease(*source_) : std::nullopt;
    if (sourced != before || (sourced && source->board != source_->board)) {
      load(path, kind, lengths, source);
      return;
    }
    source_ = source;
    if (!sourced) return;
    // Not evaluateMoved: a net that was 0 may be measured now.
    buildNetsOfList(*source);
    rules_->evaluate(nets_);
    ++generation_;
    return;
  }
  // A board saved by another release, or lengths by another release's rule, read the rule
  // files as that release does; an EAGLE board's classes come with its lengths.
  const bool kicad = kicadShown(kind, lengths.get());
  if ((kicad && (board_ != path || release_ != releaseOf(*lengths))) ||
      (lengths != nullptr && !lengths->kicad)) {
    load(path, kind, lengths);
    return;
  }
  if (takeLengths(lengths))
    rules_->evaluateMoved(nets_);
  else
    rules_->evaluate(nets_);
  ++generation_;
}

bool ShownRules::pollRuleFiles() {
  if (board_.empty()) return false;
  const RuleFilePaths paths = ruleFilesOf(board_);
  const LookedAt project = statusOf(paths.project), ruleFile = statusOf(paths.rules);
  const bool saved = moved(project, project_) || moved(ruleFile, ruleFile_);
  const bool opens = (projectUnopened_ && fileProblem(paths.project).empty()) ||
                     (ruleFileUnopened_ && fileProblem(paths.rules).empty());
  if (!saved && !waiting_ && !opens) return false;
  project_ = project;
  ruleFile_ = ruleFile;
  auto rules = std::make_unique<BoardRules>();
  loadKicadRules(*rules, board_, release_, netsFrom_.get());
  // Refused while the files still move: likely a save caught half-way. Good verdicts stay
  // until a look finds the files as they were; a refusal then is the files' own.
  if (refused(rules->evaluate(nets_)) && saved && !refused(rules_->report())) {
    waiting_ = true;
    return false;
  }
  adopt(std::move(rules));
  noteUnopened(paths);
  return true;
}
