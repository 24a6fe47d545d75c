// The board's own length rules for the shown file, with their verdicts: loaded with every
// load, judged again whenever the lengths move, read again when the project or rule file
// beside a KiCad board is saved. The shown file holds the one instance; the match window
// shows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/drc/BoardRules.h"
#include "core/files/Platform.h"
#include "core/files/SignalList.h"
#include "core/kicad/KicadProject.h"

class ShownRules {
 public:
  ShownRules();
  ~ShownRules();
  ShownRules(const ShownRules&) = delete;
  ShownRules& operator=(const ShownRules&) = delete;

  // The rules and their verdicts; no rules before the first load.
  const BoardRules& rules() const { return *rules_; }
  // The nets they judged, in record order (signalList's); empty for a lengths file.
  const std::vector<RuleNet>& nets() const { return nets_; }
  // Counts every new set of verdicts, so a view rebuilds its rows only when they changed.
  uint64_t generation() const { return generation_; }

  // At every load, once signalList holds the records of path (of kind, with lengths, null
  // for a lengths file): reads what rules it has (a KiCad board's project and rule file, an
  // EAGLE board's classes, none for a lengths file) and judges its nets. Shows a rule file
  // KiCad refuses at once: there are no earlier verdicts to keep.
  void load(const std::string& path, FileKind kind,
            const std::shared_ptr<const BoardLengths>& lengths);
  // After the watcher stored new lengths of the same nets: judges them again with the rules
  // read last, which keep which rule takes which net.
  void judge(const std::string& path, FileKind kind,
             const std::shared_ptr<const BoardLengths>& lengths);

  // A look at NAME.kicad_pro and NAME.kicad_dru beside a shown KiCad board: when either
  // changed, appeared or went (mtime at full resolution, size, inode), or one that could not
  // be opened at the last read opens now (permissions given back move none of those), both
  // are read again.
  // A read KiCad would refuse may be a save caught half-way: the verdicts shown stay until
  // the files have stood unchanged for one more look, and only then is the error shown.
  // True when the verdicts changed.
  bool pollRuleFiles();

 private:
  // A file's status at a look; a missing file is a status of its own.
  struct LookedAt {
    bool exists = false;
    FileStatus st;
  };
  static LookedAt statusOf(const std::string& path);
  static bool moved(const LookedAt& now, const LookedAt& before);
  void noteUnopened(const RuleFilePaths& paths);
  void buildNets(const std::shared_ptr<const BoardLengths>& lengths);
  bool takeLengths(const std::shared_ptr<const BoardLengths>& lengths);
  void adopt(std::unique_ptr<BoardRules> rules);

  std::unique_ptr<BoardRules> rules_;
  std::vector<RuleNet> nets_;
  std::shared_ptr<const BoardLengths> netsFrom_;  // what nets_ were built from
  uint64_t generation_ = 0;
  // The KiCad board whose rule files are watched, and the release that reads them; "" for
  // any other file.
  std::string board_;
  KicadRelease release_ = KicadRelease::kicad9;
  // The files' status when last read: a change from it is a save.
  LookedAt project_, ruleFile_;
  // The last read was refused while the files moved; the verdicts before it are shown.
  bool waiting_ = false;
  // Which file stood at the last read but could not be opened: each look tries it again.
  bool projectUnopened_ = false, ruleFileUnopened_ = false;
};
