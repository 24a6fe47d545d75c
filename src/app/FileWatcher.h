// The file watcher: reads currentFile when the kernel reports a change to it (Linux), or on
// a timer where that is unavailable; hands what it read to the shown file, or alerts.
#pragma once

#include <string>

#include "app/ShownFile.h"

// Seconds between two ticks of the timer.
extern const float pollInterval;

// The timer callback, then re-arms itself with the same data. While a reliable kernel watch
// stands it only checks that the file is still there (a tick could fall in the middle of a
// dump written in place); otherwise, and while the file cannot be shown, it polls.
void pollTimerCB(void* data);

// One poll of path: the shown file relabels changed lengths in place, or loads the file
// again (keeping the selection) when it names a new signal or a board lost one; alerts once
// when the file goes missing or cannot be read.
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

// The watcher listening to the shown file while the handle stands: it reads a KiCad board
// again at once for a new rule choice, and moves its kernel watch with every load.
[[nodiscard]] ShownFile::Listening followShownFile();

// Also wakes the watcher on the kernel's events for path (a dump closing it, a file renamed
// over or created in its place) and polls currentFile at once, for a change between its
// load and the watch. Quietly does nothing more where events are unavailable: the timer
// then polls.
void startEvents(const std::string& path);
// When events are on, moves the watch to path (a load of another file) and polls once;
// otherwise nothing.
void followEvents(const std::string& path);
// Events off: the descriptor leaves the event loop and is closed; the timer alone polls.
void stopEvents();
// Whether a kernel watch stands for the watched file now (the folder going away drops it;
// the timer's tick tries to arm it again).
bool eventsArmed();
// How often events woke the watcher, whether or not they concerned the file.
unsigned long eventWakes();
