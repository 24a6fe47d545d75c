// The kernel's word that the watched file may have changed (inotify on Linux,
// ReadDirectoryChangesW on Windows), so the watcher can poll at once instead of at its next
// tick. Free of any toolkit: the caller waits on fd() in its own event loop, or, where the
// system gives no descriptor to wait on (Windows), is woken by wakeBy()'s function, and
// polls when drain() says so. Elsewhere, or when the kernel refuses (no inotify, no
// descriptors or watches left), nothing is ever armed and the timer's polls alone serve;
// no error is shown for that. One file per system: FileEvents_inotify.cc,
// FileEvents_windows.cc, FileEvents_none.cc.
#pragma once

#include <string>

class FileEvents {
 public:
  FileEvents() = default;
  ~FileEvents();
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  // Watches the folder of path for what a dump does to path's name: a write closed (on
  // Windows, a write), a file renamed over it or created in its place; also the folder
  // itself going away. Any earlier watch is dropped first, so events of another file never
  // wake the watcher. True when the watch stands; false leaves nothing armed (try again
  // later).
  bool watch(const std::string& path);
  // Drops the watch and closes the descriptor.
  void close();

  // The descriptor that becomes readable when events wait; -1 until a watch was first
  // armed, and always where events come through wakeBy(). It stays the same for the
  // object's life, across watch() calls.
  int fd() const { return fd_; }

  // Where the system has no descriptor to wait on (Windows), a thread of the watch's own
  // waits for the events and calls wake(data) on that thread when some wait, once until
  // the next drain(); the caller passes the call on to its own loop's thread (FLTK:
  // Fl::awake) and drains there. Any event of the folder wakes, as fd() would. True when
  // events come this way on this system; false where fd() serves, and wake is never called.
  // Set it before watch().
  using Wake = void (*)(void* data);
  bool wakeBy(Wake wake, void* data);

  // Whether a watch stands now; the folder going away disarms it.
  bool armed() const { return wd_ >= 0; }
  // Whether the armed watch reports every change of the file, so that reading on its events
  // alone never misses one: not for a file reached through a symbolic link (writes to the
  // target raise events in the target's folder) nor on a network or FUSE file system
  // (another machine's writes raise none here), nor on Windows, where a move of the
  // watched folder itself raises no event in it.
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
  // The watch may miss changes of the file: its folder is on a file system that other
  // machines change, or the system's events cannot tell that the folder itself moved.
  bool incomplete_ = false;
  Wake wake_ = nullptr;
  void* wakeData_ = nullptr;
  struct Waiter;  // the thread and its handles, where the system needs one
  Waiter* waiter_ = nullptr;
};

// The folder inotify watches for path and the name of path's file within it:
// "a/b/c" -> "a/b", "c"; "c" -> ".", "c"; "/c" -> "/", "c".
void splitWatchedPath(const std::string& path, std::string& folder, std::string& name);
