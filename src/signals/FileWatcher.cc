/*
 * Compares a file's status on each timer tick with the one stored last and, on a difference, reads
 * its records and writes the changed lengths into signalList and the label boxes. The first
 * successful poll only stores a status to compare with. A name that signalList lacks cannot be
 * patched in place, so it leads to a reload once the read is over.
 */
#include "signals/FileWatcher.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/fl_ask.H>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/App.h"
#include "signals/SignalList.h"

const float pollInterval = 0.333f;
bool firstPoll = true;
struct stat lastStat {};

void pollTimerCB(void* data) {
  updateFromFile(currentFile);
  // Armed again only after the poll returns, so a poll waiting in an alert box is not overlapped
  // by the next one.
  Fl::repeat_timeout(static_cast<double>(pollInterval), pollTimerCB, data);
}

bool fileChanged(const struct stat& now, const struct stat& before) {
  // A dump truncates and rewrites within one second: whole seconds would hide its end.
  return now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != before.st_mtim.tv_nsec || now.st_size != before.st_size ||
         now.st_ino != before.st_ino || now.st_dev != before.st_dev;
}

namespace {

// Name -> every record of that name, in list order (head plus a chain through next).
struct NameIndex {
  // The keys are views into the list's own names, so the list must stay unchanged while the index
  // is used. For the names A, B, A, head holds A=0 and B=1, and next holds 2, -1, -1.
  std::unordered_map<std::string_view, int32_t> head;
  std::vector<int32_t> next;

  explicit NameIndex(const std::vector<Signal>& list) : next(list.size(), -1) {
    head.reserve(list.size());
    std::unordered_map<std::string_view, int32_t> tail;
    for (size_t i = 0; i < list.size(); ++i) {
      const int32_t idx = static_cast<int32_t>(i);
      auto [it, inserted] = head.try_emplace(list[i].name, idx);
      if (inserted) {
        tail[list[i].name] = idx;
      } else {
        int32_t& last = tail[list[i].name];
        next[static_cast<size_t>(last)] = idx;
        last = idx;
      }
    }
  }
};

void relabel(Signal& s) {
  if (s.sigBox != nullptr) s.sigBox->copy_label(lengthText(s));
  if (s.selBox != nullptr) s.selBox->copy_label(lengthText(s));
}

}  // namespace

void updateFromFile(const std::string& path) {
  struct stat newStat {};
  bool handled = false;
  if (::stat(path.c_str(), &newStat) != 0) {
    fl_alert("error in stat('%s')", alertPath(path).c_str());
    return;
  }
  if (fileChanged(newStat, lastStat) && !firstPoll) {
    handled = true;
    const NameIndex index(signalList);
    bool newName = false;
    const int64_t records = readRecords(path, [&](const std::string& name, float length) {
      auto it = index.head.find(std::string_view(name));
      if (it == index.head.end()) {
        // Only noted here: a reload during the read could change the list that index points into.
        newName = true;
        return;
      }
      for (int32_t i = it->second; i >= 0; i = index.next[static_cast<size_t>(i)]) {
        Signal& s = signalList[static_cast<size_t>(i)];
        if (s.length == length) continue;
        s.length = length;
        relabel(s);
      }
    });
    if (records < 0) {
      fl_alert("error reading file '%s'", alertPath(path).c_str());
    } else if (newName && !reloadFile(currentFile)) {
      fl_alert("error updating from file '%s'", alertPath(path).c_str());
    }
  }
  if (handled || firstPoll) {
    // This status was taken before the read, so a write during the read still shows as a
    // difference at the next poll. It is stored after a failed read too, which keeps the alert
    // from returning until the file changes again.
    lastStat = newStat;
    firstPoll = false;
  }
}
