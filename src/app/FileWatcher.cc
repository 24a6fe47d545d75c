#include "app/FileWatcher.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>

#include "app/App.h"
#include "core/FilePoll.h"
#include "core/SignalList.h"
#include "tables/Labels.h"
#include "tables/Tables.h"

const float pollInterval = 0.333f;

namespace {
WatchState state;
}  // namespace

const WatchState& watchState() { return state; }

void resetWatch() { state = WatchState{}; }

bool watchFrom(const std::string& path) {
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0) return false;
  state.firstPoll = false;
  state.lastStat = now;
  return true;
}

void pollTimerCB(void* data) {
  updateFromFile(currentFile);
  Fl::repeat_timeout(static_cast<double>(pollInterval), pollTimerCB, data);
}

void updateFromFile(const std::string& path) {
  const PollResult found = pollFile(path, signalList, state);
  switch (found.outcome) {
    case PollResult::statFailed:
      fl_alert("error in stat('%s')", alertPath(path).c_str());
      return;
    case PollResult::unreadable:
      fl_alert("error reading file '%s'", alertPath(path).c_str());
      return;
    case PollResult::updated:
      for (size_t i : found.changed) relabelSignal(signalList[i]);
      if (found.newName && !reloadFile(currentFile) && !found.board)
        fl_alert("error updating from file '%s'", alertPath(path).c_str());
      return;
    case PollResult::unchanged:
      return;
  }
}
