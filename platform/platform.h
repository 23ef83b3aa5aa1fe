// The operating-system services that the store needs, and nothing more.
//
// Two backends implement this header, chosen by the build: win32/ calls the
// Win32 and msvcrt functions named below, posix/ gives the same effects on Linux.
// No other part of the project includes an OS header; nothing here throws.
#ifndef VELMORA_PLATFORM_PLATFORM_H
#define VELMORA_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/change_watch.h"
#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/file_types.h"

namespace velmora::platform {

// ---------------------------------------------------------------------------
// Named mutex (Win32: CreateMutexA / WaitForSingleObject / ReleaseMutex /
// CloseHandle). One object per name for every process of every user;
// ownership belongs to a thread and is counted.

class named_mutex {
 public:
  enum class wait_result { acquired, abandoned, failed };

  // An invalid handle (valid() is false).
  named_mutex() noexcept = default;
  named_mutex(named_mutex&& other) noexcept;
  named_mutex& operator=(named_mutex&& other) noexcept;
  named_mutex(const named_mutex&) = delete;
  named_mutex& operator=(const named_mutex&) = delete;
  // Closes the handle; does not release ownership (as CloseHandle does not).
  ~named_mutex();

  // Creates the mutex `name`, or opens it when it exists. When
  // `initial_owner` is true the calling thread owns it (count 1) only if this
  // call created it. Every user may wait for and release it; nobody else
  // gets any right to change it. Returns an invalid handle on failure.
  // When it fails, `why` (when given) says why, in the system's words.
  static named_mutex create_or_open(const char* name, bool initial_owner,
                                    std::string* why = nullptr);

  bool valid() const noexcept { return handle_ != nullptr; }

  // Waits without a time limit until the calling thread owns the mutex.
  // Owning it already adds one count. `abandoned` means the previous owner
  // (thread or process) ended without releasing: the caller owns it now. The
  // POSIX backend reports a thread's end so (also each thread of a process
  // that exits), but after a process was killed holding it the next owner
  // gets `acquired`.
  // `failed` only for an invalid handle or an OS error.
  wait_result wait();

  // Gives up one count of the calling thread's ownership. Returns false, and
  // changes nothing, when the calling thread does not own the mutex.
  bool release();

  // Gives up the handle now (the destructor does the same).
  void close() noexcept;

 private:
  explicit named_mutex(void* handle) noexcept : handle_(handle) {}
  void* handle_ = nullptr;  // a HANDLE, or the POSIX backend's shared object
};

// ---------------------------------------------------------------------------
// Files and directories (the streams are in file_stream.h, the operations of a
// crash-safe save in file_ops.h).

// The attributes of the file at `path` in the terms of file_attributes
// (Win32: GetFileAttributesExA, standard information). Returns false, leaving
// `out` untouched, when the path names nothing that can be queried.
bool query_file_attributes(const std::string& path, file_attributes& out);

// The current time of the clock that local file systems stamp write times
// from, in the units of file_attributes::write_time (Win32:
// GetSystemTimeAsFileTime as one 64-bit value; POSIX: clock_gettime with
// CLOCK_REALTIME in nanoseconds since the epoch). Rounded down to the test
// seam's write-time granularity as write times are, so the two compare.
std::uint64_t current_file_time();

// The size of the entry that a directory search finds at `path`
// (Win32: FindFirstFileA / FindClose), or no_file_size when nothing is found.
// A path holding a zero byte finds nothing. Win32: nor does a path holding a
// character that the search takes for a wildcard ('*', '?', '<', '>', '"';
// the question mark of a leading "\\?\" is none).
// Win32: where the attribute query (GetFileAttributesExA) must come to the
// same entry, it answers instead, at a fraction of the cost: for a plain path,
// whether it names a file or nothing. Every other path (a directory, a trailing
// separator, dot or space, a device name, a stream, a refused query) gets the
// search itself. One difference is known: NTFS updates a directory entry's
// size lazily (while a handle that changed the file is open, and for the
// file's other hard links), and there the search reports the older size where
// this gives the file's current one.
std::uint64_t disk_file_size(const std::string& path);

// The system directory without a trailing separator (Win32:
// GetSystemDirectoryA into a zero-filled 260-byte buffer), or "" on failure.
// 64-bit Windows builds give the directory that 32-bit programs' opens of
// their system directory reach instead (GetSystemWow64DirectoryA, the same
// way), so modules of both bitnesses use one store; where that call fails (no
// WoW64), GetSystemDirectoryA as above.
// POSIX: $VELMORA_SYSTEM_DIR when set and not empty, else /var/lib/velmora.
std::string system_directory();

// The full path of the process's executable file (Win32: GetModuleFileNameA
// with no module into a zero-filled 260-byte buffer; POSIX: /proc/self/exe),
// or "" on failure.
std::string executable_path();

// Opens `path` for reading and writing, creating an empty file readable and
// writable by its owner when none exists, reads up to `count` bytes from its
// start into `buffer`, and closes it. Returns the number of bytes read, or
// nothing when the file cannot be opened (then `error`, when given, says why).
// `count` may be 0 to only open (and create). As every open of a store file,
// it shares delete access on Windows, and refuses anything but a regular
// file without blocking on it. A file that another process is replacing at
// that moment (Windows refuses the open with a sharing violation) is tried
// again, 50 times 2 ms apart: about 100 ms under Wine, and on Windows, where
// a pause lasts a whole timer tick, up to about 0.8 s.
std::optional<std::size_t> probe_open_read(const std::string& path, void* buffer,
                                           std::size_t count, file_error* error = nullptr);

// Deletes the file. Returns false when it could not be deleted.
bool remove_file(const std::string& path);

// A number unique to this process among the running processes, for naming
// temporary files.
std::uint32_t process_id();

// Sleeps the calling thread.
void sleep_milliseconds(unsigned milliseconds);

// ---------------------------------------------------------------------------
// Test seam. Tests point the store at temporary directories and isolate their
// mutexes with it; production code never sets it. Set it before any other call
// of this header and leave it alone while other threads use the platform.

struct test_seam {
  // When not empty: what system_directory() gives.
  std::string system_directory;
  // When not empty: what executable_path() gives.
  std::string executable_path;
  // Appended to every mutex name, so parallel test runs do not share one.
  std::string mutex_name_suffix;
  // When not 0: write times are rounded down to a multiple of this many
  // nanoseconds, to imitate a coarse file-system clock (FAT keeps 2 s).
  std::uint64_t write_time_granularity_ns = 0;
  // POSIX only, when not empty: the directory that holds the named mutexes'
  // lock files instead of the system directory.
  std::string mutex_directory;
  // When set: asked before every file operation of the streams, the version
  // probe and the replace (in the order they happen, with the file's path);
  // what it gives is the operation's fate. It may be called from any thread
  // that uses the platform.
  file_fault (*file_fault_hook)(void* context, file_op op, const std::string& path) = nullptr;
  void* file_fault_context = nullptr;
  // Win32 only: CreateMutexA reports access denied, as it does on Windows for
  // every process of another user after the mutex's creator, so the open
  // that follows it is used.
  bool mutex_create_denied = false;
  // When set: asked before a change watch of a directory is made and before
  // each drain of a watch (with the directory's key, "" for inotify's one
  // queue); what it gives is the watch's fate (see change_watch.h). It is
  // called from whichever thread owns the watch.
  watch_fault (*watch_fault_hook)(void* context, watch_op op, const std::string& key) = nullptr;
  void* watch_fault_context = nullptr;
  // Win32 only: the layout of the change watches, instead of the one that
  // the system calls for (per volume on Windows, per directory under Wine).
  enum class watch_layout { automatic, per_directory, per_volume };
  watch_layout change_watch_layout = watch_layout::automatic;
};

// Installs `seam` (null removes it). The object must outlive its use.
void set_test_seam(const test_seam* seam);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_PLATFORM_H
