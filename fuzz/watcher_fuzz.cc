// Fuzzes the watcher's re-read: a first file is loaded and shown in the two tables, the
// file is rewritten, and one poll must leave exactly what the rules say - in-place
// updates (only where the value differs) when every name is known, otherwise a reload of
// the whole file - in signalList and in every length box.
//
// The tables are real FLTK widgets that are never shown: building and filling them needs
// no display, so reloadFile runs for real. Nothing in this set-up can alert (the file is
// always a readable regular file and a reload re-reads the very bytes that named the new
// signal), and an alert would need a display: the target is run without DISPLAY, so an
// unexpected alert ends the run instead of hanging it.
//
// Input: one control byte, two bytes of split offset, then the bytes of both files.
// Control bit 0 fills the signal table after the first load (otherwise no record has
// boxes until a reload); bits 1-3 select every n-th signal into the selection table, at
// most maxSelected of them (each selection lays out the whole selection table again, and
// a user clicks signals one by one).
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>

#include "app/App.h"
#include "harness.h"
#include "app/FileWatcher.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

namespace {

constexpr size_t maxSelected = 8;

bool selectedAt(size_t i, unsigned stride) {
  return stride != 0 && i % stride == 0 && i / stride < maxSelected;
}

std::string twoDecimals(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
  return buf;
}

void expectLabel(const Fl_Box* box, float length, size_t i, const char* which) {
  FUZZ_CHECK(box->label() != nullptr && twoDecimals(length) == box->label(),
             "record %zu: %s box shows '%s', its length is %a", i, which,
             box->label() ? box->label() : "(null)", static_cast<double>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemFile file;
  static SigTable* sig = [] {
    Fl_Group::current(nullptr);
    return new SigTable(0, 25, 220, 475);
  }();
  static SelTable* sel = new SelTable(220, 25, 180, 475);
  if (size < 3) return 0;
  const unsigned control = data[0];
  const size_t rest = size - 3;
  const size_t split = ((size_t{data[1]} << 8) | data[2]) % (rest + 1);
  const unsigned char* first = data + 3;
  const unsigned char* second = first + split;
  const size_t secondSize = rest - split;

  const std::vector<RefRecord> before = referenceRecords(first, split);
  if (before.empty()) return 0;  // start-up would have ended; nothing to watch

  // Old rows point into the list the load is about to replace.
  sig->clearRows();
  sel->clearRows();
  sigTable = sig;
  selTable = sel;
  file.set(first, split);
  FUZZ_CHECK(loadSignals(file.path()) == static_cast<int32_t>(before.size()), "first load");
  expectList(before, "after the first load");
  currentFile = file.path();
  const bool rows = control & 1u;
  const unsigned stride = (control >> 1) & 7u;
  if (rows) {
    sig->addSigRows(signalList);
    for (size_t i = 0; i < signalList.size(); ++i)
      if (selectedAt(i, stride)) sel->addSelRow(&signalList[i]);
  }
  std::vector<const char*> labelsBefore;
  for (const Signal& s : signalList) labelsBefore.push_back(s.sigBox ? s.sigBox->label() : nullptr);

  const std::vector<RefRecord> after = referenceRecords(second, secondSize);
  std::set<std::string> known;
  for (const RefRecord& r : before) known.insert(r.name);
  bool newName = false;
  for (const RefRecord& r : after) newName = newName || known.count(r.name) == 0;

  file.set(second, secondSize);
  firstPoll = false;
  std::memset(&lastStat, 0, sizeof lastStat);  // any status of the memfd differs
  updateFromFile(file.path());

  if (newName) {
    expectList(after, "after a reload");
    FUZZ_CHECK(sig->rows() == static_cast<int>(after.size()), "signal table has %d rows for %zu",
               sig->rows(), after.size());
    FUZZ_CHECK(sel->rows() == 0 && sel->children() == 0, "selection table not emptied");
    for (size_t i = 0; i < signalList.size(); ++i) {
      const Signal& s = signalList[i];
      FUZZ_CHECK(s.sigBox != nullptr, "record %zu has no box after a reload", i);
      expectLabel(s.sigBox, s.length, i, "signal");
      FUZZ_CHECK(s.selBox == nullptr && s.selTable == nullptr && s.colorIndex == 0,
                 "record %zu still selected after a reload", i);
    }
    return 0;
  }

  // In place: every record of the new file sets each record of its name whose length
  // compares unequal (so 0 after -0 keeps -0); the last one of a name wins.
  std::vector<RefRecord> want = before;
  std::vector<bool> stored(want.size(), false);
  for (const RefRecord& r : after)
    for (size_t i = 0; i < want.size(); ++i)
      if (want[i].name == r.name && !(want[i].length == r.length)) {
        want[i].length = r.length;
        stored[i] = true;
      }
  expectList(want, "after in-place updates");
  for (size_t i = 0; i < signalList.size(); ++i) {
    const Signal& s = signalList[i];
    FUZZ_CHECK((s.sigBox != nullptr) == rows, "record %zu: box presence changed", i);
    FUZZ_CHECK((s.selBox != nullptr) == (rows && selectedAt(i, stride)),
               "record %zu: selection changed", i);
    if (s.sigBox) expectLabel(s.sigBox, s.length, i, "signal");
    if (s.selBox) expectLabel(s.selBox, s.length, i, "selection");
    // A box whose length was never stored keeps its very label: no relabel, no redraw.
    if (s.sigBox && !stored[i])
      FUZZ_CHECK(s.sigBox->label() == labelsBefore[i], "record %zu relabelled needlessly", i);
  }
  return 0;
}
