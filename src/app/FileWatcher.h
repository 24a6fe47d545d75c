// The file watcher: reads currentFile when the kernel reports a change to it (Linux), or on
// a timer where that is unavailable; brings what it read into the tables, or alerts.
#pragma once

#include <string>

struct ReadInfo;
struct WatchState;

// Seconds between two ticks of the timer.
extern const float pollInterval;

// The timer callback, then re-arms itself with the same data. While a reliable kernel watch
// stands it only checks that the file is still there (a tick could fall in the middle of a
// dump written in place); otherwise, and while the file cannot be shown, it polls.
void pollTimerCB(void* data);

// One poll of path: relabels changed lengths in place, rebuilds the tables (keeping the
// selection) when the file names a new signal or a board lost one, and alerts once when
// the file goes missing or cannot be read.
void updateFromFile(const std::string& path);

// What a poll can have to tell the user.
enum class WatchAlert {
  gone,          // the path cannot be examined (mostly: the file does not exist)
  unreadable,    // the file changed but cannot be read (a folder, a FIFO, no permission)
  reloadFailed,  // it names a new signal, but the reload found no record
};
// The alert's text, in the user's words: the path as given, why (asked of the file when
// the alert is due), and what the tables do meanwhile.
std::string watchAlertText(WatchAlert alert, const std::string& path);

// The watcher's memory between polls (status of the last read, trouble).
const WatchState& watchState();
// Starts over with nothing read: the next poll of an existing file reads it.
void resetWatch();
// Takes the file a load has just read as seen, in the status it had when it was opened,
// so that any later save is read. A read that opened nothing changes nothing.
void watchFrom(const ReadInfo& read);

// Also wakes the watcher on the kernel's events for path (a dump closing it, a file renamed
// over or created in its place) and polls currentFile at once, for a change between its
// load and the watch. Quietly does nothing more where events are unavailable: the timer
// then polls.
void startEvents(const std::string& path);
// When events are on, moves the watch to path (File/Open) and polls once; otherwise nothing.
void followEvents(const std::string& path);
// Events off: the descriptor leaves the event loop and is closed; the timer alone polls.
void stopEvents();
// Whether a kernel watch stands for the watched file now (the folder going away drops it;
// the timer's tick tries to arm it again).
bool eventsArmed();
// How often events woke the watcher, whether or not they concerned the file.
unsigned long eventWakes();
