#include "core/board/ReadBoard.h"

#include <cassert>
#include <utility>

#include "core/drc/BoardRules.h"
#include "core/drc/RuleFiles.h"
#include "core/eagle/EagleBoard.h"
#include "core/kicad/KicadBoard.h"
#include "core/kicad/KicadProject.h"
#include "core/kicad/KicadRelease.h"
#include "core/lengths/Delays.h"

namespace {

// An EAGLE board: copper tracks only, as EAGLE's own length tools count them.
bool readEagle(std::string_view text, std::vector<BoardNet>& nets, std::string& why,
               BoardLengths* parts, BoardSeries* series) {
  std::vector<BoardNet> read;
  EagleClasses classes;
  if (!readEagleBoard(text, read, why, classes, series)) return false;
  if (parts) {
    BoardLengths lengths;
    lengths.kicad = false;
    lengths.eagleClasses = std::move(classes);
    lengths.measured.assign(read.size(), 1);
    lengths.nets.resize(read.size());
    for (size_t i = 0; i < read.size(); ++i) {
      lengths.nets[i].tracksNm = lengths.nets[i].totalNm = read[i].micrometres * 1000;
      lengths.nets[i].micrometres = read[i].micrometres;
    }
    *parts = std::move(lengths);
  }
  nets.swap(read);
  return true;
}

// The shares of each net's length, whether KiCad's length check measures the net, and the
// names as KiCad stores them: what the board's own rules need beside the lengths.
void addRuleParts(BoardModel& board, const std::vector<int64_t>& perVia, BoardLengths& lengths) {
  lengths.shares = lengthShares(board, lengths.rule, perVia);
  // KiCad's length check goes over the items its release measures: a net with none of
  // them is not measured at all. KiCad 10's measures tracks, vias and pads.
  lengths.measured.assign(board.nets.size(), 0);
  if (lengths.rule == LengthRule::kicad10) {
    for (const BoardTrack& t : board.tracks) lengths.measured[static_cast<size_t>(t.net)] = 1;
    for (const BoardVia& v : board.vias) lengths.measured[static_cast<size_t>(v.net)] = 1;
    for (const BoardPad& p : board.pads) lengths.measured[static_cast<size_t>(p.net)] = 1;
  } else {
    for (size_t i = 0; i < board.nets.size(); ++i) lengths.measured[i] = !lengths.shares[i].empty();
  }
  lengths.layerNames = std::move(board.layerNames);
  lengths.storedNames.reserve(board.nets.size());
  for (ModelNet& net : board.nets) lengths.storedNames.push_back(std::move(net.stored));
}

// The project's tuning profiles and each net's choice among them, or why there are none.
void addTuning(const LengthSettings& settings, BoardModel& board, BoardLengths& lengths) {
  if (!settings.project) {
    lengths.noDelays = settings.noProject;
    return;
  }
  board.tuning = boardTuning(*settings.project, board.nets);
  if (!board.tuning.any())
    lengths.noDelays = board.tuning.stopped.empty() ? "the project defines no tuning profile"
                                                    : board.tuning.stopped;
}

}  // namespace

std::optional<KicadRelease> kicadReaderOf(std::optional<LengthRule> rule) {
  // A rule's DRC is a release's, and that release reads the board (KiCad 6 and 7 alike).
  if (!rule || *rule == LengthRule::tracks) return std::nullopt;
  return releaseForRule(*rule, 0);
}

namespace {

bool readKicad(std::string_view text, const LengthSettings& settings, std::vector<BoardNet>& nets,
               std::string& why, BoardLengths* parts, BoardSeries* series) {
  BoardModel board;
  if (!readKicadBoard(text, board, why, kicadReaderOf(settings.rule))) return false;
  board.viaHeights = settings.viaHeights;
  board.maxError = settings.maxError;
  BoardLengths lengths;
  lengths.fileVersion = board.version;
  lengths.fileRule = ruleForVersion(board.version);
  lengths.rule = settings.rule ? *settings.rule : lengths.fileRule;
  std::vector<int64_t> perVia;
  if (series) {
    // A supply is known by its class too ("Power", "GND"): the project's, as KiCad assigns
    // it, before the names move on.
    series->netClasses.clear();
    if (settings.project) {
      NetClassResolver resolver(*settings.project, kicadReleaseForVersion(board.version));
      series->netClasses.reserve(board.nets.size());
      for (const ModelNet& net : board.nets)
        series->netClasses.push_back(
            resolver.classOf(net.stored.empty() ? net.name : net.stored).name);
    }
  }
  // Delays are KiCad 10's, and only a caller that keeps the parts sees them.
  if (parts && lengths.rule == LengthRule::kicad10) {
    addTuning(settings, board, lengths);
    std::vector<Kicad10Net> calculated;
    lengths.nets = lengthsByKicad10(board, board.tuning.any() ? &calculated : nullptr);
    if (board.tuning.any()) lengths.delays = kicad10Delays(board, calculated);
    lengths.tuning = std::move(board.tuning);
    if (settings.unit == LengthUnit::picoseconds && lengths.timeDomain())
      lengths.unit = LengthUnit::picoseconds;
  } else {
    lengths.nets = computeLengths(board, lengths.rule, parts ? &perVia : nullptr);
    lengths.noDelays = "delays are KiCad 10's; the lengths follow the " +
                       std::string(ruleTitle(lengths.rule));
  }
  if (parts) addRuleParts(board, perVia, lengths);
  std::vector<BoardNet> read;
  read.reserve(board.nets.size());
  for (size_t i = 0; i < board.nets.size(); ++i)
    read.push_back({std::move(board.nets[i].name), lengths.nets[i].micrometres});
  nets.swap(read);
  if (parts) *parts = std::move(lengths);
  if (series) {
    series->parts = std::move(board.parts);
    series->pads = std::move(board.pads);
  }
  return true;
}

}  // namespace

LengthSettings lengthSettingsFor(const std::string& boardPath, std::optional<LengthRule> rule) {
  auto project = std::make_shared<ProjectSettings>(
      readProjectFileAt(ruleFilesOf(boardPath).project));
  LengthSettings settings;
  settings.rule = rule;
  settings.viaHeights = project->viaHeights;
  settings.maxError = project->maxError;
  if (!project->present)
    settings.noProject = "there is no project file beside the board";
  else if (!project->error.empty())
    settings.noProject = project->error;
  else
    settings.project = std::move(project);
  return settings;
}

bool readBoard(FileKind kind, std::string_view text, const LengthSettings& settings,
               std::vector<BoardNet>& nets, std::string& why, BoardLengths* parts,
               BoardSeries* series) {
  assert(kind != FileKind::lengths && "readBoard(): a lengths file is no board");
  if (kind == FileKind::eagleBoard) return readEagle(text, nets, why, parts, series);
  return readKicad(text, settings, nets, why, parts, series);
}
