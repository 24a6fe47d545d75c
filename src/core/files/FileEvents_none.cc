// No kernel change events (Windows for now): nothing is ever armed, and the watcher's timer
// alone polls, every third of a second. Windows' ReadDirectoryChangesW would need a thread
// of its own, since FLTK's loop there waits on sockets only.
#include "core/files/FileEvents.h"

bool FileEvents::watch(const std::string& path) {
  path_ = path;
  return false;
}

bool FileEvents::drain() { return false; }

void FileEvents::close() {}
