// The file watcher: polls currentFile on a timer and, on Linux, at once when the kernel
// reports a change to it; brings what the poll found into the tables, or alerts.
#pragma once

#include <string>

struct WatchState;

// Seconds between two polls.
extern const float pollInterval;

// The timer callback: one poll of currentFile, then re-arms itself with the same data.
void pollTimerCB(void* data);

// One poll of path: relabels changed lengths in place, reloads on a new signal name, and
// alerts when the file is gone or unreadable.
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

// The watcher's memory between polls (first poll pending, last status).
const WatchState& watchState();
// Starts over as at program start: the next successful poll only stores the status.
void resetWatch();
// Makes the watcher take path's current status as already seen (first poll done), so the
// next change of the file is the next thing it acts on. False when path cannot be queried.
bool watchFrom(const std::string& path);

// Also wakes the watcher on the kernel's events for path (a dump closing it, a file renamed
// over or created in its place) and polls currentFile at once; the timer stays as the
// fallback. Quietly does nothing more where events are unavailable.
void startEvents(const std::string& path);
// When events are on, moves the watch to path (File/Open); otherwise nothing.
void followEvents(const std::string& path);
// Events off: the descriptor leaves the event loop and is closed; the timer alone polls.
void stopEvents();
// Whether a kernel watch stands for the watched file now (the folder going away drops it;
// the timer's tick tries to arm it again).
bool eventsArmed();
// How often events woke the watcher, whether or not they concerned the file.
unsigned long eventWakes();
