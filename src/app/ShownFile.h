// The shown file: what netspan has on screen, in one object. It owns what was read from the
// file and what the user set on it (its records are signalList, its path currentFile), its
// few verbs are the only way any of that changes, and it tells its listeners what each
// verb changed. The windows show it by listening; none tells another of a change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ShownRules.h"
#include "core/files/FilePoll.h"
#include "core/files/SignalList.h"
#include "core/lengths/LengthRules.h"
#include "core/match/Matching.h"
#include "core/units/UnitText.h"

// Path of the lengths file shown and watched, as the user gave it; empty until start-up
// has loaded one. The shown file writes it.
extern std::string currentFile;

// What a load is: another file, which starts with nothing selected and no tolerances, or
// the watched file saved anew, which keeps what the user set on it.
enum class Reload { otherFile, sameFile };

// What one verb of the shown file changed, as its listeners hear it. Several may come
// together (a load brings its verdicts).
struct ShownChange {
  // New records: every record of before, and every widget that pointed at one, is gone
  // once the listeners have heard.
  bool loaded = false;
  // With loaded: whether it is the watched file saved anew (Reload::sameFile).
  bool sameFile = false;
  // With loaded: the records shown until now, still where they were, so the tables can
  // take from them what the user set before they let go of them.
  const std::vector<Signal>* previous = nullptr;
  // New lengths of the same records: changed lists those whose length changed (in list
  // order per name), maybe none where only the lengths' parts or rule did.
  bool relabelled = false;
  const std::vector<size_t>* changed = nullptr;
  // New verdicts of the board's rules.
  bool judged = false;
  // Another length rule or unit chosen; a KiCad board's lengths follow when the watcher
  // reads it.
  bool ruleChosen = false;
};

class ShownFile {
 public:
  using Listener = std::function<void(const ShownChange&)>;

  // When a listener hears a change, among the others: the tables first, as they hold the
  // records (and let go of those of before); then the views that read the records, some
  // through the tables' rows; the watcher last, as the poll it makes after a load may find
  // a newer save and load again. Within a turn, in the order they began to listen.
  enum class Turn { tables, views, watcher };

  // Hears every change while it stands. A listener may call a verb; the listeners after it
  // then hear that change first, and read the shown file as it is by then.
  class Listening {
   public:
    Listening() = default;
    Listening(Listening&& other) noexcept;
    Listening& operator=(Listening&& other) noexcept;
    ~Listening();

   private:
    friend class ShownFile;
    Listening(ShownFile* file, uint64_t id) : file_(file), id_(id) {}
    ShownFile* file_ = nullptr;
    uint64_t id_ = 0;
  };
  [[nodiscard]] Listening listen(Listener listener, Turn turn = Turn::views);

  // ---- what is shown ----

  const std::string& path() const { return currentFile; }
  // The kind of file the records were read from.
  FileKind kind() const { return kind_; }
  // How boards are read, as the user chose (View): every read of this shown file follows.
  const ReadChoices& choices() const { return choices_; }
  // The length rule chosen for KiCad boards; nothing: each by the release that wrote it.
  std::optional<LengthRule> ruleChoice() const { return choices_.rule; }
  // A KiCad board's numbers: lengths in mm, or delays in ps where the board has them.
  LengthUnit unitChoice() const { return choices_.unit; }
  // View/"Signals through series parts": boards list their chains.
  bool chainsShown() const { return choices_.chains; }
  // The parts of the lengths shown (null for a lengths file), in record order.
  const std::shared_ptr<const BoardLengths>& lengths() const { return lengths_; }
  // Where a lengths file comes from, as its writer says (the KiCad plugin: the board, the
  // KiCad, the rule and unit); null for any other file.
  const std::shared_ptr<const LengthsSource>& source() const { return source_; }
  // For a lengths file with a source: what the saved board's lengths count when netspan
  // reads it by its own release's rule, where that is not the rule the file's lengths
  // follow ("" where they agree, or the board cannot be read).
  const std::string& savedBoardRuleText() const { return savedRule_; }
  // A KiCad board read whole: the one kind of file whose lengths follow the rule choice.
  bool kicadBoard() const;
  // What a shown length counts, as the match window and its report name it: the rule a
  // KiCad board was read by (ruleTitle; "KiCad 10 DRC, delays in ps" where its numbers are
  // delays), "copper tracks only" for an EAGLE board, "as in the file" for a lengths file,
  // or the rule and KiCad its source names ("KiCad 9 DRC, by KiCad 9.0.8").
  std::string lengthRuleText() const;
  // The unit of the numbers shown, which tolerances are typed in: a board's millimetres, or
  // the unit of a lengths file, which netspan does not know.
  ShownUnit unit() const;
  // The board's rules with their verdicts.
  const ShownRules& rules() const { return rules_; }
  // Tolerances per colour as typed into the match window; they belong to the file they
  // were typed for, so another file starts without any. Never stored.
  Tolerances& matchTolerances() { return matchTolerances_; }
  // The watcher's memory between polls (status of the last read, trouble).
  const WatchState& watchState() const { return watch_; }

  // ---- verbs ----

  // Start-up, File/Open and every reload: loads path and, on success, takes the file as
  // seen in the status it was read in, reads its rules and tells the listeners (loaded,
  // judged). False when the file holds no record (a board read whole without nets is
  // shown, with none); then nothing at all has changed and nobody hears. Shows no
  // message; info, when given, learns the file's kind and why it failed.
  bool open(const std::string& path, ReadInfo* info = nullptr, Reload kind = Reload::otherFile);

  // What a poll found and did.
  struct Polled {
    PollResult found;
    // A new or lost name called for a reload, which found no record.
    bool reloadFailed = false;
  };
  // One poll of path, the watcher's: reads it when it changed (or the rule choice did),
  // stores the new lengths in the records and applies what it found.
  Polled poll(const std::string& path);
  // Applies what a poll found: new lengths relabelled and judged, or, for a file that names
  // a new signal, a board that lost one or a file of another kind, a reload of the same
  // file. False when that reload found no record; the lengths stored in place then stay.
  bool apply(const PollResult& found);

  // View/Lengths: counts every KiCad board by rule from now on; the rule of the shown
  // file's own release goes back to the automatic choice (each board by the release that
  // wrote it). Tells ruleChosen.
  void chooseRule(LengthRule rule);
  // Back to the choices of a fresh start (the automatic rule, millimetres, every net as it
  // is) without telling anyone or reading again.
  void forgetChoices() { choices_ = ReadChoices(); }

  // View/"Signals through series parts": boards list chains (on) or every net (off) from
  // now on, and a board shown is read again so (a reload of the same file: the selection
  // of names that stay survives). False when that reload found no record.
  bool showChains(bool on, ReadInfo* info = nullptr);

  // View/Unit: shows every KiCad board's numbers in unit from now on, delays in ps where
  // the board gives a net one (lengths in mm otherwise), and a board shown is read again so
  // (a reload of the same file, which keeps the selection). False when that reload found no
  // record.
  bool chooseUnit(LengthUnit unit, ReadInfo* info = nullptr);

  // A look at the rule files beside a shown KiCad board (ShownRules::pollRuleFiles); tells
  // judged when the verdicts changed, and says so.
  bool reloadRuleFiles();

  // Starts the watch over with nothing read: the next poll of an existing file reads it.
  void forgetWatch() { watch_ = WatchState{}; }

 private:
  struct Entry {
    uint64_t id;
    Turn turn;
    Listener listener;
  };
  void tell(const ShownChange& change);
  // Takes the file a load has just read as seen, in the status it had when it was opened,
  // so that any later save is read. A read that opened nothing changes nothing.
  void watchFrom(const ReadInfo& read);
  void noteSavedBoardRule();
  // After a new unit or chains choice: a board shown is read again by it (a reload of the
  // same file). False when that reload found no record.
  bool readAgain(ReadInfo* info);

  FileKind kind_ = FileKind::lengths;
  ReadChoices choices_;
  std::shared_ptr<const BoardLengths> lengths_;
  std::shared_ptr<const LengthsSource> source_;
  std::string savedRule_;  // savedBoardRuleText
  ShownRules rules_;
  Tolerances matchTolerances_;
  WatchState watch_;
  std::vector<Entry> listeners_;
  uint64_t nextId_ = 1;
};

// The one shown file.
extern ShownFile shownFile;

// Loads path into the shown file (ShownFile::open): on success both tables are rebuilt,
// and the match window and the menu marks follow.
inline bool reloadFile(const std::string& path, ReadInfo* info = nullptr,
                       Reload kind = Reload::otherFile) {
  return shownFile.open(path, info, kind);
}
