// The kernel's word that the watched file may have changed (inotify on Linux), so the
// watcher can poll at once instead of at its next tick. Free of any toolkit: the caller
// waits on fd() in its own event loop and polls when drain() says so. Elsewhere, or when
// the kernel refuses (no inotify, no descriptors or watches left), nothing is ever armed
// and the timer's polls alone serve; no error is shown for that.
#pragma once

#include <string>

class FileEvents {
 public:
  FileEvents() = default;
  ~FileEvents();
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  // Watches the folder of path for what a dump does to path's name: a write closed, a file
  // renamed over it or created in its place; also the folder itself going away. Any
  // earlier watch is dropped first, so events of another file never wake the watcher.
  // True when the watch stands; false leaves nothing armed (try again later).
  bool watch(const std::string& path);
  // Drops the watch and closes the descriptor.
  void close();

  // The descriptor that becomes readable when events wait; -1 until a watch was first
  // armed. It stays the same for the object's life, across watch() calls.
  int fd() const { return fd_; }
  // Whether a watch stands now; the folder going away disarms it.
  bool armed() const { return wd_ >= 0; }
  // Whether the armed watch reports every change of the file, so that reading on its events
  // alone never misses one: not for a file reached through a symbolic link (writes to the
  // target raise events in the target's folder) nor on a network or FUSE file system
  // (another machine's writes raise none here).
  bool reliable() const;
  // The path last passed to watch(), armed or not.
  const std::string& path() const { return path_; }

  // Reads every pending event (never blocks). True when any of them concerns the file or
  // its folder, or some were lost: a poll is due. Several events give one answer, so a
  // burst costs one poll.
  bool drain();

 private:
  int fd_ = -1;
  int wd_ = -1;
  std::string path_;
  std::string name_;  // path's last component, what folder events are matched against
  bool remote_ = false;  // the watched folder is on a file system that may change elsewhere
};

// The folder inotify watches for path and the name of path's file within it:
// "a/b/c" -> "a/b", "c"; "c" -> ".", "c"; "/c" -> "/", "c".
void splitWatchedPath(const std::string& path, std::string& folder, std::string& name);
