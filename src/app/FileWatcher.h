// The file watcher's timer: polls currentFile and brings what the poll found into the
// tables, or alerts.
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

// The watcher's memory between polls (first poll pending, last status).
const WatchState& watchState();
// Starts over as at program start: the next successful poll only stores the status.
void resetWatch();
// Makes the watcher take path's current status as already seen (first poll done), so the
// next change of the file is the next thing it acts on. False when path cannot be queried.
bool watchFrom(const std::string& path);
