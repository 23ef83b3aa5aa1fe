// The operating-system services that the store needs, and nothing more.
//
// Two backends implement this header, chosen by the build: win32/ calls the
// Win32 and msvcrt functions named below, posix/ gives the same effects on Linux.
// Outside platform/, no code of the module or the tools includes an OS header
// (the SDK's velmora_com.h takes the platform's COM types, and tests,
// benchmarks and the example host include what they probe); nothing here throws.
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
//
// Win32: the system files a bare name in the namespace of the creator's
// session, and every logon session (each interactive user, each remote
// desktop) has its own, while services run in session 0, whose namespace is
// the global one. So the handle holds two kernel mutexes: the bare name, which
// peers that know only that name use, and "Global\<name>", which every session
// sees; it takes them in that order and gives them back together. In session 0
// both names reach one mutex, which is then owned twice per wait and released
// twice, as any mutex waited for twice.

class named_mutex {
 public:
  enum class wait_result { acquired, abandoned, failed };

  // An invalid handle (valid() is false).
  named_mutex() noexcept = default;
  // The handle and what it knows move; `other` is left invalid. The target's
  // own handle is closed first (its ownership, as by the destructor, stays).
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
  // Win32: the bare name decides; when only the global one cannot be had,
  // the handle is valid and serialises this session's processes alone (see
  // spans_sessions). The global one is owned from creation only together
  // with the bare one.
  static named_mutex create_or_open(const char* name, bool initial_owner,
                                    std::string* why = nullptr);

  // A mutex without a name, for the threads of this process alone, owned,
  // counted, released and abandoned as a named one is (Win32: CreateMutexA
  // with no name, nobody owning it). A thread that ends owning it passes it
  // to the next waiter, who gets `abandoned`; the owner is the thread
  // itself, whatever thread ids the system hands out again later. Returns an
  // invalid handle on failure.
  static named_mutex create_local();

  // Whether the handle holds a mutex: false after a failed create, a move
  // away or close().
  bool valid() const noexcept { return handle_ != nullptr; }

  // Whether the mutex reaches the processes of every session: POSIX always
  // (a lock file), Win32 when it holds the global name as well. When it does
  // not, why_session_only() says why, in a sentence.
  bool spans_sessions() const noexcept { return valid() && why_session_only_.empty(); }
  const std::string& why_session_only() const noexcept { return why_session_only_; }

  // Waits without a time limit until the calling thread owns the mutex.
  // Owning it already adds one count. `abandoned` means the previous owner
  // (thread or process) ended without releasing: the caller owns it now. The
  // POSIX backend reports a thread's end so (also each thread of a process
  // that exits), but after a process was killed holding it the next owner
  // gets `acquired`.
  // `failed` only for an invalid handle or an OS error, and then nothing is
  // owned. Win32: `abandoned` when either name was.
  wait_result wait();

  // The same without waiting: takes the mutex only when it is free (or the
  // calling thread owns it already), and gives `failed` when another thread
  // or process owns it.
  wait_result try_wait();

  // Gives up one count of the calling thread's ownership. Returns false, and
  // changes nothing, when the calling thread does not own the mutex.
  // Win32: one count of each name that the thread owns, the global one first.
  bool release();

  // Gives up the handle now (the destructor does the same).
  void close() noexcept;

  // For tests: the rights that this handle holds (Win32: the access that the
  // system granted it, from NtQueryObject; 0 where it cannot be told, and on
  // POSIX, which has no such rights).
  std::uint32_t granted_access() const;

 private:
  explicit named_mutex(void* handle) noexcept : handle_(handle) {}
  void* handle_ = nullptr;  // a HANDLE, or the POSIX backend's shared object
  void* global_ = nullptr;  // Win32: the HANDLE of "Global\<name>", or null
  std::string why_session_only_;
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

// Milliseconds since the system started, from a clock that nobody sets
// (Win32: GetTickCount64; POSIX: CLOCK_BOOTTIME): it orders events of one
// boot where the clock of the file system may have been stepped back.
std::uint64_t monotonic_milliseconds();

// The size of the entry that a directory search finds at `path`
// (Win32: FindFirstFileA / FindClose), or no_file_size when nothing is found.
// A path holding a zero byte finds nothing. Win32: nor does a path holding a
// character that the search takes for a wildcard ('*', '?', '<', '>', '"';
// the question mark of a leading "\\?\" is none), nor one that the system's
// path rules take to an entry of another name or to a device (bytes that are
// no text in the code page, a component ending in a dot or a space, "NUL":
// see win32/path_spelling.h).
// Win32: where the attribute query (GetFileAttributesExA) must come to the
// same entry, it answers instead, at a fraction of the cost: for a plain path,
// whether it names a file or nothing. Every other path (a directory, a trailing
// separator, a "." or ".." component, a stream, a refused query) gets the
// search itself. One difference is known: NTFS updates a directory entry's
// size lazily (while a handle that changed the file is open, and for the
// file's other hard links), and there the search reports the older size where
// this gives the file's current one.
// A failed look counts as "nothing found" here; look_up_file_size tells a
// definite "nothing there" from a look that could not tell.
std::uint64_t disk_file_size(const std::string& path);

// The same look, with what it found (file_types.h). "missing" where the
// system says that nothing is there (POSIX: ENOENT, ENOTDIR; Win32:
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, and ERROR_DIRECTORY, a file on
// the way where a directory should be) and for the spellings above that name
// no entry; "unknown", with the system's error, for every other failure.
file_size_answer look_up_file_size(const std::string& path);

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

// Opens `path` for reading and writing, creating an empty file when none
// exists (POSIX: readable and writable by its owner, and by the directory's
// group where the directory shares with it: platform/posix/new_file_mode.h), reads up to `count`
// bytes from its start into `buffer`, and closes it. Returns the number of bytes read, or nothing
// when the file cannot be opened (then `error`, when given, says why). `count` may be 0 to only
// open (and create). As every open of a store file, it shares delete access on Windows, and refuses
// anything but a regular file without blocking on it. A file that another process is replacing at
// that moment (Windows refuses the open with a sharing violation) is tried
// again, 50 times 2 ms apart: about 100 ms under Wine, and on Windows, where
// a pause lasts a whole timer tick, up to about 0.8 s.
std::optional<std::size_t> probe_open_read(const std::string& path, void* buffer, std::size_t count,
                                           file_error* error = nullptr);

// Who may share the store file at `store_path`, in a sentence for people.
// POSIX: a directory that has its set-group-id bit shares what the store
// makes in it with its group (platform/posix/new_file_mode.h), any other
// keeps it for its owner; the sentence says which, and why another user's
// host can or cannot use this store. Win32: "" (the store's access list
// decides, and a replace keeps it).
std::string describe_sharing(const std::string& store_path);

// Deletes the file. Returns false when it could not be deleted.
bool remove_file(const std::string& path);

// A number unique to this process among the running processes, for naming
// temporary files.
std::uint32_t process_id();

// A number that tells the calling thread from every other thread running now
// (Win32: GetCurrentThreadId; POSIX: pthread_self), never 0. A thread that
// has ended may have passed its number on to a new one, so it never proves
// that a thread owns something: the mutexes above answer that themselves.
std::uint64_t current_thread_id() noexcept;

// Sleeps the calling thread.
void sleep_milliseconds(unsigned milliseconds);

// Readies the language runtime for this module's first exception in a
// process that has run out of memory. 32-bit MinGW builds need memory for the
// first exception that passes through a module on a thread (libgcc sorts the
// module's frame tables; the emulated thread-local storage makes the thread's
// exception state), and abort the process when there is none: were that
// first exception the bad_alloc of a load that used up the address space, the
// host would die. This keeps a small reserve that an allocation that fails
// gives back before its bad_alloc is thrown (a new-handler, installed where
// the program has none of its own). Nothing elsewhere.
void ready_unwinder() noexcept;
// Gives the reserve back; the module's unload calls it.
void release_unwinder_reserve() noexcept;

// ---------------------------------------------------------------------------
// What the calling process shares with others, for reports.

// Whether the system sends this process's writes to protected folders (the
// system directory, Program Files) to the user's own VirtualStore instead:
// Windows does so for a 32-bit program without a manifest that a user
// without administrator rights runs (Win32: GetTokenInformation with
// TokenVirtualizationEnabled on the process's token; false when it cannot be
// asked). POSIX: never.
bool writes_virtualised();

// The logon session the process runs in (Win32: ProcessIdToSessionId;
// services run in session 0, each interactive or remote user in one of their
// own). Nothing where the system has none (POSIX) or does not say.
std::optional<std::uint32_t> session_id();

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
  // probe, the regular-file reader (regular_file.h), the copy of a file and
  // the replace (in the order they happen, with the file's path); what it
  // gives is the operation's fate. It may be called from any thread that uses
  // the platform.
  file_fault (*file_fault_hook)(void* context, file_op op, const std::string& path) = nullptr;
  void* file_fault_context = nullptr;
  // Win32 only: CreateMutexA reports access denied, as it does on Windows for
  // every process of another user after the mutex's creator, so the open
  // that follows it is used.
  bool mutex_create_denied = false;
  // Win32 only: "Global\<name>" can be neither created nor opened (access
  // denied), as for a sandboxed process, so the bare name serialises alone.
  bool mutex_global_denied = false;
  // Win32 only: the bare name is filed as a service's is, in the global
  // namespace, so that both names reach one mutex as they do in session 0.
  bool mutex_in_session_zero = false;
  // When set: asked at each create_or_open of a named mutex, with its full
  // name; true makes the call fail as when the system has no room for one
  // more (POSIX: EMFILE; Win32: ERROR_NO_SYSTEM_RESOURCES). It may be called
  // from any thread that uses the platform.
  bool (*mutex_create_fault_hook)(void* context, const std::string& name) = nullptr;
  void* mutex_create_fault_context = nullptr;
  // When set: what writes_virtualised() gives (Wine never virtualises).
  std::optional<bool> writes_virtualised;
  // Win32 only, when set: what the attribute query of disk_file_size (its
  // cheap way, GetFileAttributesExA) finds at `path`, in place of asking the
  // system; false makes the query fail with `error`. Wine answers the query
  // and the directory search alike where Windows does not (reparse points,
  // files that refuse the query), so tests make them differ here.
  struct size_query_answer {
    std::uint32_t attributes = 0;  // FILE_ATTRIBUTE_* bits
    std::uint64_t size = 0;
    std::uint32_t error = 0;  // when the query fails
  };
  bool (*size_query_hook)(void* context, const std::string& path, size_query_answer& out) = nullptr;
  void* size_query_context = nullptr;
  // When set and it gives anything but 0: the system's look for the entry at
  // `path` (look_up_file_size and disk_file_size, and the change watch's
  // look; POSIX: stat; Win32: the attribute query and the directory search)
  // fails with that error (an errno value; a Win32 error code) instead of
  // asking the system. It may be called from any thread that uses the
  // platform.
  std::uint32_t (*size_lookup_error_hook)(void* context, const std::string& path) = nullptr;
  void* size_lookup_error_context = nullptr;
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
