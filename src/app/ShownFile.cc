#include "app/ShownFile.h"

#include "core/kicad/KicadRelease.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

std::string currentFile;
ShownFile shownFile;

// ---- listeners ----------------------------------------------------------------------------

ShownFile::Listening::Listening(Listening&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), id_(other.id_) {}

ShownFile::Listening& ShownFile::Listening::operator=(Listening&& other) noexcept {
  if (this != &other) {
    Listening gone(std::move(*this));
    file_ = std::exchange(other.file_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

ShownFile::Listening::~Listening() {
  if (file_ == nullptr) return;
  auto& all = file_->listeners_;
  all.erase(std::remove_if(all.begin(), all.end(), [this](const Entry& e) { return e.id == id_; }),
            all.end());
}

ShownFile::Listening ShownFile::listen(Listener listener, Turn turn) {
  const auto after = std::find_if(listeners_.begin(), listeners_.end(),
                                  [turn](const Entry& e) { return e.turn > turn; });
  listeners_.insert(after, Entry{nextId_, turn, std::move(listener)});
  return Listening(this, nextId_++);
}

void ShownFile::tell(const ShownChange& change) {
  // A listener may start or stop listening, or call a verb, while it hears: it hears from a
  // copy, and one that stopped meanwhile hears no more.
  const std::vector<Entry> now = listeners_;
  for (const Entry& entry : now) {
    const bool still = std::any_of(listeners_.begin(), listeners_.end(),
                                   [&entry](const Entry& e) { return e.id == entry.id; });
    if (still) entry.listener(change);
  }
}

// ---- what is shown ------------------------------------------------------------------------

bool ShownFile::kicadBoard() const {
  return kind() == FileKind::kicadBoard && lengths_ != nullptr && lengths_->kicad;
}

std::string ShownFile::lengthRuleText() const {
  if (kicadBoard() && lengths_->unit == LengthUnit::picoseconds)
    return std::string(ruleTitle(lengths_->rule)) + ", delays in ps";
  if (kicadBoard()) return ruleTitle(lengths_->rule);
  if (kind() == FileKind::lengths && source_ != nullptr) {
    const std::optional<LengthRule> rule = ruleFromKey(source_->rule);
    return (rule ? std::string(ruleTitle(*rule)) : "rule " + source_->rule) + ", by KiCad " +
           source_->kicad;
  }
  return defaultLengthRule(kind());
}

void ShownFile::noteSavedBoardRule() {
  savedRule_.clear();
  if (kind() != FileKind::lengths || source_ == nullptr || source_->board.empty()) return;
  // The board's own release, from its head: the rule netspan reads it by. Only the head: a
  // board may be tens of megabytes.
  std::ifstream in(source_->board, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  const std::optional<KicadRelease> release = kicadReleaseOf(head);
  if (!release) return;
  LengthRule own = LengthRule::kicad10;
  switch (*release) {
    case KicadRelease::kicad6:
    case KicadRelease::kicad7:
      own = LengthRule::kicad6;
      break;
    case KicadRelease::kicad8:
      own = LengthRule::kicad8;
      break;
    case KicadRelease::kicad9:
      own = LengthRule::kicad9;
      break;
    case KicadRelease::kicad10:
      break;
  }
  const std::optional<LengthRule> rule = ruleFromKey(source_->rule);
  if (rule && *rule == own) return;
  savedRule_ = std::string("the saved board, opened in netspan, counts by its own release: ") +
               ruleTitle(own);
}

ShownUnit ShownFile::unit() const {
  if (kind() != FileKind::lengths) return ShownUnit::millimetres;
  return source_ != nullptr && source_->unit == "mm" ? ShownUnit::millimetres : ShownUnit::fileUnit;
}

// ---- verbs --------------------------------------------------------------------------------

void ShownFile::watchFrom(const ReadInfo& read) {
  if (!read.opened) return;
  watch_.lastStat = read.status;
  // The load followed the choices of now; a later choice reads the file again.
  watch_.choices = choices_;
  watch_.trouble = WatchState::none;
}

bool ShownFile::open(const std::string& path, ReadInfo* info, Reload kind) {
  ReadInfo read;
  if (info == nullptr) info = &read;
  // The records shown stay where they are, out of the list, until every listener has let
  // go of them; the rows of the tables point at them.
  std::vector<Signal> previous;
  previous.swap(signalList);
  signalList.reserve(previous.size());
  if (!loadedSignals(loadSignals(path, info, choices_), *info)) {
    signalList.swap(previous);
    return false;
  }
  currentFile = path;
  kind_ = info->kind;
  lengths_ = info->lengths;
  source_ = info->source;
  noteSavedBoardRule();
  // Tolerances belong to the file they were typed for.
  if (kind == Reload::otherFile) matchTolerances_ = Tolerances{};
  rules_.load(path, this->kind(), lengths_, source_);
  watchFrom(*info);
  ShownChange change;
  change.loaded = true;
  change.sameFile = kind == Reload::sameFile;
  change.previous = &previous;
  change.judged = true;
  tell(change);
  return true;
}

ShownFile::Polled ShownFile::poll(const std::string& path) {
  Polled polled{pollFile(path, signalList, watch_, choices_)};
  if (polled.found.outcome == PollResult::updated) polled.reloadFailed = !apply(polled.found);
  return polled;
}

bool ShownFile::apply(const PollResult& found) {
  if (found.outcome != PollResult::updated) return true;
  // Before the relabels: a tooltip shown meanwhile reads the parts of this read.
  lengths_ = found.lengths;
  const bool otherSource = (source_ == nullptr) != (found.source == nullptr) ||
                           (source_ != nullptr && (source_->board != found.source->board ||
                                                   source_->rule != found.source->rule));
  source_ = found.source;
  if (otherSource) noteSavedBoardRule();
  // Another kind of file under the path (a lengths file saved over a board) has its own
  // kind, length rule, decimals and rules, which only a load takes.
  const bool inPlace = !found.newName && !found.lostName && found.kind == kind();
  // The same nets with new lengths are judged here; other nets, by the reload below. The
  // verdicts can move while no total did (a track moved to another layer).
  if (inPlace) rules_.judge(currentFile, kind(), lengths_, source_);
  ShownChange change;
  change.relabelled = true;
  change.changed = &found.changed;
  change.judged = inPlace;
  tell(change);
  return inPlace || open(currentFile, nullptr, Reload::sameFile);
}

void ShownFile::chooseRule(LengthRule rule) {
  if (kicadBoard() && rule == lengths_->fileRule)
    choices_.rule = std::nullopt;
  else
    choices_.rule = rule;
  ShownChange change;
  change.ruleChosen = true;
  tell(change);
}

bool ShownFile::readAgain(ReadInfo* info) {
  if (currentFile.empty() || kind() == FileKind::lengths) {
    // A lengths file reads the same in any unit, chains or not: the watch has nothing new
    // to read for them.
    watch_.choices.unit = choices_.unit;
    watch_.choices.chains = choices_.chains;
    return true;
  }
  return open(currentFile, info, Reload::sameFile);
}

bool ShownFile::chooseUnit(LengthUnit unit, ReadInfo* info) {
  if (choices_.unit == unit) return true;
  choices_.unit = unit;
  return readAgain(info);
}

bool ShownFile::showChains(bool on, ReadInfo* info) {
  if (choices_.chains == on) return true;
  choices_.chains = on;
  return readAgain(info);
}

bool ShownFile::reloadRuleFiles() {
  if (!rules_.pollRuleFiles()) return false;
  ShownChange change;
  change.judged = true;
  tell(change);
  return true;
}
