// What one poll of the watched file finds: the watcher's decision, free of any widget, so
// it can be tested and fuzzed without a display. The application turns the result into
// relabels, a reload or an alert.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files/FileKind.h"
#include "core/files/Platform.h"
#include "core/files/ReadFile.h"

struct Signal;

// The watcher's memory between polls.
struct WatchState {
  // The status of the file as last read, taken from the opened file before its first byte
  // was read (ReadInfo::status), so that a save during or after that read is a change. All
  // zero until something was read: the first poll of an existing file then reads it.
  FileStatus lastStat;
  // Why the last poll could not show the file, if it could not. An outage lasts from its
  // first failing poll to the first poll that reads the file or finds it as it was.
  enum Trouble { none, missing, unreadable };
  Trouble trouble = none;
  // Polls run and files read since the watch started: what tests and benchmarks count to
  // see that a burst of events cost one poll and a dump one read.
  uint64_t polls = 0;
  uint64_t reads = 0;
  // The choices the last read followed (the length rule, the unit, chains or not): a new
  // choice makes the next poll read the file again, changed or not.
  ReadChoices choices;
};

// What a poll found, in the order the caller must act on it.
struct PollResult {
  enum Outcome {
    unchanged,   // the status shows no change: nothing was read
    statFailed,  // the path could not be queried; the stored status is kept
    unreadable,  // the status changed but the file could not be read; the stored status is
                 // kept, so every later poll tries again until a read succeeds
    nothing,     // read, but it gave nothing to show: no record (a dump just begun, the file
                 // emptied), a board cut short (a save in place caught half-way) or damaged.
                 // The list is untouched and the status stored: the next change is read
    updated,     // read; `changed` lists the records whose length changed
  };
  Outcome outcome = unchanged;
  // A failure that starts an outage, or turns it into another kind: the one poll of it
  // that should tell the user. The polls after it fail silently.
  bool newTrouble = false;
  // Indices into the list of records whose length this poll changed, in list order per name.
  std::vector<size_t> changed;
  // The file names a signal the list does not hold: the whole file must be loaded again.
  bool newName = false;
  // A board, read whole, no longer names a signal the list holds: that net was removed,
  // and the whole file must be loaded again. The same for a lengths file whose writer says
  // where it comes from (source), which it writes whole; never for any other lengths file,
  // which a dump caught half-way leaves naming only some of its signals.
  bool lostName = false;
  // The kind of file read. A board is saved whole or not at all, so a reload after one
  // that fails met the next save half-way: the poll after that save reads it again.
  FileKind kind = FileKind::lengths;
  // A board read whole: the rule and the parts of every length, in record order.
  std::shared_ptr<const BoardLengths> lengths;
  // A lengths file's word on where it comes from, when it has one.
  std::shared_ptr<const LengthsSource> source;
};

// One poll of path against list: compares the status with state, reads the file by choices
// when it changed (or the choices did), stores every changed length in list and reports it.
// Updates state as the poll must: the status of a successful read, the outage a failure
// starts or continues.
PollResult pollFile(const std::string& path, std::vector<Signal>& list, WatchState& state,
                    const ReadChoices& choices = ReadChoices());

// Whether two statuses describe different file contents: modification time at full
// resolution, size, or a different file under the same path.
bool fileChanged(const FileStatus& now, const FileStatus& before);
