#include "app/FileWatcher.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>

#include "core/files/FileEvents.h"
#include "core/files/FilePoll.h"
#include "core/files/SignalList.h"
#include "tables/Labels.h"

const float pollInterval = 0.333f;

namespace {
FileEvents events;
bool eventsOn = false;
int eventsFd = -1;    // the descriptor handed to Fl::add_fd, -1 while none is
bool locked = false;  // FLTK's lock, taken once where events come through a thread
unsigned long wakes = 0;
// A poll's alert runs a nested event loop, and a poll from in there would stack a second
// alert on the first. An event that comes meanwhile is kept for when the poll is done: the
// timer does not read while events stand, so nobody else would catch up with it.
bool polling = false;
bool pollAgain = false;

void pollCurrentFile() {
  if (polling) {
    pollAgain = true;
    return;
  }
  polling = true;
  do {
    pollAgain = false;
    updateFromFile(currentFile);
  } while (pollAgain);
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
  // Any event of the folder may be a save of the board's rule files beside it: two stats,
  // and a read only when one was saved.
  shownFile.reloadRuleFiles();
}

// Where events come through a thread of the watch's own (Windows), each wake is handed to
// the event loop; one may still be on its way when events were turned off.
void eventsWokenCB(void*) {
  if (eventsOn) eventsCB(-1, nullptr);
}
void wakeLoop(void*) { Fl::awake(eventsWokenCB, nullptr); }

// Whether the kernel's events alone tell the watcher every change of the file.
bool eventsRead() { return eventsOn && events.reliable(); }

void follow(const ShownChange& change) {
  // A new choice is news of the board that no event brings: the lengths follow at once.
  if (change.ruleChosen && !currentFile.empty() && shownFile.kind() == FileKind::kicadBoard)
    pollCurrentFile();
  if (change.loaded) followEvents(currentFile);
}
}  // namespace

ShownFile::Listening followShownFile() {
  return shownFile.listen(follow, ShownFile::Turn::watcher);
}

void pollTimerCB(void* data) {
  // Taken before a new arming: a watch armed now knows nothing of what came before it.
  const bool eventsTell = eventsRead();
  // Armed again before the poll: the poll sees what changed until then, events the rest.
  if (eventsOn && !events.armed()) arm(events.path());
  FileStatus now;
  // A removal raises no event the watch asks for (a save by rename would raise one in the
  // middle of every save), so the tick looks for it.
  if (!eventsTell || shownFile.watchState().trouble != WatchState::none ||
      !platform::statusOf(currentFile, now))
    pollCurrentFile();
  shownFile.reloadRuleFiles();
  Fl::repeat_timeout(static_cast<double>(pollInterval), pollTimerCB, data);
}

std::string watchAlertText(WatchAlert alert, const std::string& path) {
  std::string why, meanwhile =
                       "The tables keep the lengths read last; the file is read again "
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
      why =
          "Its signals changed, but reading it again found no signal and length (it may "
          "have been caught while being written).";
      break;
  }
  return "Watching '" + alertPath(path) + "':\n" + why + "\n" + meanwhile;
}

void updateFromFile(const std::string& path) {
  const ShownFile::Polled polled = shownFile.poll(path);
  const PollResult& found = polled.found;
  auto alert = [&path](WatchAlert what) { fl_alert("%s", watchAlertText(what, path).c_str()); };
  switch (found.outcome) {
    case PollResult::statFailed:
      if (found.newTrouble) alert(WatchAlert::gone);
      return;
    case PollResult::unreadable:
      if (found.newTrouble) alert(WatchAlert::unreadable);
      return;
    case PollResult::updated:
      // A board is saved whole or not at all: a reload that failed met the next save
      // half-way, which the poll after it reads.
      if (polled.reloadFailed && found.kind == FileKind::lengths) alert(WatchAlert::reloadFailed);
      return;
    case PollResult::nothing:
    case PollResult::unchanged:
      return;
  }
}

void startEvents(const std::string& path) {
  eventsOn = true;
  // Fl::awake reaches the loop from another thread only once the loop's thread holds the lock.
  if (events.wakeBy(wakeLoop, nullptr) && !locked) {
    Fl::lock();
    locked = true;
  }
  arm(path);
  pollCurrentFile();
}

void followEvents(const std::string& path) {
  if (!eventsOn || (path == events.path() && events.armed())) return;
  arm(path);
  pollCurrentFile();
}

void stopEvents() {
  eventsOn = false;
  if (eventsFd >= 0) Fl::remove_fd(eventsFd);
  eventsFd = -1;
  events.close();
}

bool eventsArmed() { return events.armed(); }

unsigned long eventWakes() { return wakes; }
