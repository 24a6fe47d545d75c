// No kernel change events (a system without inotify or ReadDirectoryChangesW): nothing is
// ever armed, and the watcher's timer alone polls, every third of a second.
#include "core/files/FileEvents.h"

bool FileEvents::watch(const std::string& path) {
  path_ = path;
  return false;
}

bool FileEvents::drain() { return false; }

void FileEvents::close() {}

bool FileEvents::wakeBy(Wake wake, void* data) {
  wake_ = wake;
  wakeData_ = data;
  return false;
}
