#include "app/FileWatcher.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>

#include "app/App.h"
#include "core/FileEvents.h"
#include "core/FilePoll.h"
#include "core/SignalList.h"
#include "tables/Labels.h"
#include "tables/Selection.h"
#include "tables/Tables.h"

const float pollInterval = 0.333f;

namespace {
WatchState state;

FileEvents events;
bool eventsOn = false;
int eventsFd = -1;  // the descriptor handed to Fl::add_fd, -1 while none is
unsigned long wakes = 0;
// A poll's alert runs a nested event loop; a second poll from in there would stack a
// second alert on the first. The timer cannot do that (it re-arms after its poll), and
// events must not either: the next tick after the alert catches up.
bool polling = false;

void pollCurrentFile() {
  if (polling) return;
  polling = true;
  updateFromFile(currentFile);
  polling = false;
}

void eventsCB(int, void*);

// Arms the watch on path and makes sure the event loop waits on the descriptor.
void arm(const std::string& path) {
  events.watch(path);
  if (events.fd() == eventsFd) return;
  if (eventsFd >= 0) Fl::remove_fd(eventsFd);
  eventsFd = events.fd();
  if (eventsFd >= 0) Fl::add_fd(eventsFd, FL_READ, eventsCB, nullptr);
}

void eventsCB(int, void*) {
  ++wakes;
  const bool due = events.drain();
  // The folder went away: a new one may already stand in its place.
  if (!events.armed()) arm(events.path());
  if (due) pollCurrentFile();
}

// The tick's cheap retry while events are on but unarmed: one failing system call.
void rearmEvents() {
  if (eventsOn && !events.armed()) arm(events.path());
}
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
  pollCurrentFile();
  rearmEvents();
  Fl::repeat_timeout(static_cast<double>(pollInterval), pollTimerCB, data);
}

std::string watchAlertText(WatchAlert alert, const std::string& path) {
  std::string why, meanwhile = "The tables keep the lengths read last; the file is read again "
                               "when it changes.";
  switch (alert) {
    case WatchAlert::gone:
      why = fileProblem(path);
      if (why.empty()) why = "The file could not be examined.";
      meanwhile = "The tables keep the lengths read last until the file is back.";
      break;
    case WatchAlert::unreadable:
      why = fileProblem(path);
      if (why.empty()) why = "The file could not be read.";
      break;
    case WatchAlert::reloadFailed:
      why = "It names a new signal, but reading it again found no signal and length (it may "
            "have been caught while being written).";
      break;
  }
  return "Watching '" + alertPath(path) + "':\n" + why + "\n" + meanwhile;
}

void updateFromFile(const std::string& path) {
  const PollResult found = pollFile(path, signalList, state);
  switch (found.outcome) {
    case PollResult::statFailed:
      fl_alert("%s", watchAlertText(WatchAlert::gone, path).c_str());
      return;
    case PollResult::unreadable:
      fl_alert("%s", watchAlertText(WatchAlert::unreadable, path).c_str());
      return;
    case PollResult::updated:
      for (size_t i : found.changed) relabelSignal(signalList[i]);
      if (!found.changed.empty()) notifySelectionChanged();
      if (found.newName && !reloadFile(currentFile) && !found.board)
        fl_alert("%s", watchAlertText(WatchAlert::reloadFailed, path).c_str());
      return;
    case PollResult::unchanged:
      return;
  }
}

void startEvents(const std::string& path) {
  eventsOn = true;
  arm(path);
}

void followEvents(const std::string& path) {
  if (!eventsOn || (path == events.path() && events.armed())) return;
  arm(path);
}

void stopEvents() {
  eventsOn = false;
  if (eventsFd >= 0) Fl::remove_fd(eventsFd);
  eventsFd = -1;
  events.close();
}

bool eventsArmed() { return events.armed(); }

unsigned long eventWakes() { return wakes; }
