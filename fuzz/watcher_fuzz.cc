// Fuzzes the watcher's decision, pollFile: a first file is loaded, the file is rewritten,
// and one poll must report and leave exactly what the rules say - in-place updates (only
// where the value differs, the last record of a name winning) and the indices of the
// records it changed, and whether a name the list lacks appeared, which makes the caller
// load the whole file again. The decision is toolkit-free: no widget, no display.
//
// Input: one control byte, two bytes of split offset, then the bytes of both files.
// Control bit 7 watches from the status the first load read, as start-up does: the poll
// then reads exactly when the rewrite changed that status. Without it the watch has read
// nothing yet and the poll must read. The other bits are free (the seeds set some of them
// from when the target built tables).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>

#include "core/files/FilePoll.h"
#include "harness.h"

namespace {

bool sameStatus(const FileStatus& a, const FileStatus& b) { return !fileChanged(a, b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemFile file;
  if (size < 3) return 0;
  const unsigned control = data[0];
  const size_t rest = size - 3;
  const size_t split = ((size_t{data[1]} << 8) | data[2]) % (rest + 1);
  const unsigned char* first = data + 3;
  const unsigned char* second = first + split;
  const size_t secondSize = rest - split;
  if (looksLikeBoard(first, split) || looksLikeBoard(second, secondSize)) return 0;

  const std::vector<RefRecord> before = referenceRecords(first, split);
  if (before.empty()) return 0;  // start-up would have ended; nothing to watch

  file.set(first, split);
  ReadInfo loaded;
  FUZZ_CHECK(loadSignals(file.path(), &loaded) == static_cast<int32_t>(before.size()),
             "first load");
  FUZZ_CHECK(loaded.opened, "the first load opened nothing");
  expectList(before, "after the first load");

  const std::vector<RefRecord> after = referenceRecords(second, secondSize);
  std::set<std::string> known;
  for (const RefRecord& r : before) known.insert(r.name);
  bool newName = false;
  for (const RefRecord& r : after) newName = newName || known.count(r.name) == 0;

  file.set(second, secondSize);
  FileStatus now;
  FUZZ_CHECK(platform::statusOf(file.path(), now), "stat of the memfd");
  WatchState state;  // any status of the memfd differs from this zeroed one
  const bool fromLoad = (control & 0x80u) != 0;
  if (fromLoad) state.lastStat = loaded.status;
  const PollResult found = pollFile(file.path(), signalList, state);
  // Whatever was read or not, the status seen is now that of the file as it is.
  FUZZ_CHECK(sameStatus(state.lastStat, now), "the status was not stored");
  FUZZ_CHECK(!found.newTrouble && state.trouble == WatchState::none,
             "a regular file counted as trouble");
  FUZZ_CHECK(!found.lostName, "a lengths file lost a name");

  if (fromLoad && sameStatus(loaded.status, now)) {
    FUZZ_CHECK(found.outcome == PollResult::unchanged && found.changed.empty() && !found.newName,
               "a poll of the file as the load read it did more than look");
    expectList(before, "after a poll of an unchanged status");
    return 0;
  }

  // A file without a complete record has nothing to show, which is all the poll says.
  FUZZ_CHECK(found.outcome == (after.empty() ? PollResult::nothing : PollResult::updated),
             "a changed regular file with %zu records gave outcome %d", after.size(),
             static_cast<int>(found.outcome));
  FUZZ_CHECK(found.newName == newName, "newName %d, the reference says %d", found.newName, newName);

  // Every record of the new file sets each record of its name whose length compares
  // unequal (so 0 after -0 keeps -0); the last one of a name wins. A new name does not
  // stop the reading: the caller relabels, then loads the whole file again.
  std::vector<RefRecord> want = before;
  std::vector<bool> stored(want.size(), false);
  for (const RefRecord& r : after)
    for (size_t i = 0; i < want.size(); ++i)
      if (want[i].name == r.name && !(want[i].length == r.length)) {
        want[i].length = r.length;
        stored[i] = true;
      }
  expectList(want, "after in-place updates");
  // Exactly the stored records are reported, so no box is relabelled needlessly and none
  // is missed.
  std::vector<bool> reported(want.size(), false);
  for (size_t i : found.changed) {
    FUZZ_CHECK(i < want.size(), "changed index %zu of %zu records", i, want.size());
    reported[i] = true;
  }
  for (size_t i = 0; i < want.size(); ++i)
    FUZZ_CHECK(reported[i] == stored[i], "record %zu: stored %d, reported %d", i,
               static_cast<int>(stored[i]), static_cast<int>(reported[i]));

  // The status is stored: a second poll of the same file reads nothing.
  const PollResult again = pollFile(file.path(), signalList, state);
  FUZZ_CHECK(again.outcome == PollResult::unchanged && again.changed.empty() && !again.newName,
             "a second poll of an unchanged file did something");

  if (newName) {
    FUZZ_CHECK(loadSignals(file.path()) == static_cast<int32_t>(after.size()), "reload");
    expectList(after, "after the reload");
  }
  return 0;
}
