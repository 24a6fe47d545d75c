// The file watcher: polls the lengths file and brings its changes into the tables.
#pragma once

#include <sys/stat.h>

#include <string>

// Seconds between two polls.
extern const float pollInterval;

// True until the first poll whose status query succeeded; that poll only stores the status.
extern bool firstPoll;
// The status of the last handled poll; a difference from it means the file changed.
extern struct stat lastStat;

// The timer callback: one poll of currentFile, then re-arms itself with the same data.
void pollTimerCB(void* data);

// One poll of path: relabels changed lengths in place, reloads on a new signal name, and
// alerts when the file is gone or unreadable.
void updateFromFile(const std::string& path);

// Whether two statuses describe different file contents: modification time at full
// resolution, size, or a different file under the same path.
bool fileChanged(const struct stat& now, const struct stat& before);
