// What netspan asks of the operating system about files, in one place: a file's status and
// identity, opening a file for reading while other programs write or replace it, reading at
// an offset, memory for a whole file's text, the program's arguments and output as UTF-8,
// where a windowed program's messages go.
// One implementation per system, chosen by the build: Platform_posix.cc (Linux, and what
// macOS would share), Platform_windows.cc. The kernel's change events are FileEvents'.
// Paths are UTF-8 everywhere; errors are errno values (ENOENT, EACCES, EISDIR, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// A file's status as far as the watcher compares it: what a save changes.
struct FileStatus {
  enum class Kind : uint8_t { regular, directory, other };
  Kind kind = Kind::other;
  int64_t size = 0;
  // The last modification, at the system's full resolution (1 ns on Linux, 100 ns on
  // Windows): a dump truncates and rewrites within one second.
  int64_t modifiedSeconds = 0;
  uint32_t modifiedNanoseconds = 0;
  // The file's identity: another file renamed over the path has another (the device and
  // inode; on Windows the volume's serial number and the file's index).
  uint64_t device = 0;
  uint64_t file = 0;
};

namespace platform {

// The status of what path names, following symbolic links. False, with error set to why,
// when the path cannot be examined.
bool statusOf(const std::string& path, FileStatus& status, int* error = nullptr);
// The status of a file already open.
bool statusOf(int fd, FileStatus& status);
// Whether path itself is a symbolic link (or, on Windows, another reparse point).
bool isSymbolicLink(const std::string& path);

// Opens path for reading and returns a descriptor, or -1 with errno set. Never blocks (on a
// FIFO, say), reads bytes as they are (no line-end translation), and lets other programs
// go on writing, renaming or deleting the file while it is open: EAGLE or KiCad may hold it.
int openForReading(const std::string& path);
// Reads up to size bytes at offset without moving the descriptor's own offset; the count
// read, 0 at the end, -1 on an error.
int64_t readAt(int fd, char* buffer, size_t size, int64_t offset);
void closeFile(int fd);

// Memory for a whole file's text, writable, zero-filled, page-aligned; large ones advised
// for huge pages where the system has them. Null when none can be had.
struct TextMemory {
  char* data = nullptr;
  void* block = nullptr;
  size_t blockSize = 0;
};
TextMemory allocateText(size_t size);
void freeText(TextMemory& memory);

// The local time of when, reentrant (localtime_r, localtime_s).
bool localTime(std::time_t when, std::tm& local);

// The program's arguments as UTF-8 (on Windows argv is in the ANSI code page, which cannot
// name every file).
std::vector<std::string> arguments(int argc, char** argv);
// Standard output as bytes, as on Linux: no "\r" put before each "\n".
void binaryStandardOutput();
// For a program that opens windows and no console of its own (netspan.exe is a Windows GUI
// program): standard output and error go to the console it was started from, if any, when
// its starter gave it none; and where standard error goes somewhere, a failed assertion
// writes its message there and ends the program, as a console program's does, instead of
// waiting on a message box. Started from the desktop, the box stays. Nothing to do on POSIX,
// where both are always inherited.
void attachStandardError();

}  // namespace platform
