// The operating-system services that the store needs, and nothing more.
//
// Two backends implement this header, chosen by the build: win32/ calls the
// Win32 and msvcrt functions named below, posix/ gives the same effects on Linux.
// No other part of the project includes an OS header; nothing here throws.
#ifndef VELMORA_PLATFORM_PLATFORM_H
#define VELMORA_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>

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
  static named_mutex create_or_open(const char* name, bool initial_owner);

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
// Files and directories.

// Marks "nothing found" from disk_file_size.
inline constexpr std::uint64_t no_file_size = ~std::uint64_t{0};

struct file_attributes {
  // Last-write time, compared only for equality. Win32: the FILETIME as one
  // 64-bit value; POSIX: nanoseconds since the epoch.
  std::uint64_t write_time = 0;
  std::uint64_t size = 0;
  // Identity of the file (POSIX: device and inode mixed); 0 where one
  // attribute query cannot give it (Win32). A file replaced by a rename gets a
  // new identity.
  std::uint64_t identity = 0;
};

// Win32: GetFileAttributesExA (standard information). Returns false, leaving
// `out` untouched, when the path names nothing that can be queried.
bool query_file_attributes(const std::string& path, file_attributes& out);

// How many units of file_attributes::write_time make a second.
#ifdef _WIN32
inline constexpr std::uint64_t file_time_units_per_second = 10'000'000;  // FILETIME: 100 ns
#else
inline constexpr std::uint64_t file_time_units_per_second = 1'000'000'000;  // nanoseconds
#endif

// The current time of the clock that local file systems stamp write times
// from, in the units of file_attributes::write_time (Win32:
// GetSystemTimeAsFileTime as one 64-bit value; POSIX: clock_gettime with
// CLOCK_REALTIME in nanoseconds since the epoch). Rounded down to the test
// seam's write-time granularity as write times are, so the two compare.
std::uint64_t current_file_time();

// The size of the entry that a directory search finds at `path`
// (Win32: FindFirstFileA / FindClose), or no_file_size when nothing is found.
// A path with the wildcard characters '*' or '?' finds nothing.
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

// The separator that goes between a directory and a file name.
#ifdef _WIN32
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// Opens `path` for reading and writing, creating an empty file readable and
// writable by its owner when none exists (Win32: _open with _O_RDWR |
// _O_CREAT | _O_BINARY), reads up to `count` bytes from its start into
// `buffer`, and closes it. Returns the number of bytes read, or -1 when the
// file cannot be opened. `count` may be 0 to only open (and create).
// A file that another process is replacing at that moment (Windows refuses
// the open with a sharing violation) is tried again for up to about 100 ms.
long probe_open_read(const std::string& path, void* buffer, std::size_t count);

// Replaces `target` with `source` in one step (Win32: MoveFileExA with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH; POSIX: rename, then
// fsync of the directory). Returns false, leaving both files as they were,
// when the replacement is refused.
bool replace_file(const std::string& source, const std::string& target);

// Deletes the file. Returns false when it could not be deleted.
bool remove_file(const std::string& path);

// A number unique to this process among the running processes, for naming
// temporary files.
std::uint32_t process_id();

// Sleeps the calling thread.
void sleep_milliseconds(unsigned milliseconds);

// ---------------------------------------------------------------------------
// Buffered file streams (Win32: msvcrt fopen with the mode strings below).
// POSIX: the two create modes are unbuffered, so that each write is one call
// at the offset the caller chose; callers write them in large pieces.

class file_stream {
 public:
  enum class mode {
    create_commit,      // "w+bc": read/write, create or truncate, commit on flush
    create_new_commit,  // as create_commit, but fails when the file exists
    read_write,         // "r+b": read/write an existing file
    read_only,          // "rb": read an existing file
  };

  file_stream() noexcept = default;
  file_stream(file_stream&& other) noexcept;
  file_stream& operator=(file_stream&& other) noexcept;
  file_stream(const file_stream&) = delete;
  file_stream& operator=(const file_stream&) = delete;
  ~file_stream();  // closes without committing

  // Returns a stream that is_open() only when the file could be opened.
  static file_stream open(const std::string& path, mode m);

  bool is_open() const noexcept { return file_ != nullptr; }

  // Both return the number of bytes transferred (short on end of file or error).
  // Reads and writes may follow each other without a seek in between.
  std::size_t read(void* buffer, std::size_t count);
  std::size_t write(const void* buffer, std::size_t count);

  // Moves to an absolute offset. Returns false on failure.
  bool seek(std::uint64_t offset);

  // The file's current size in bytes, written but unflushed bytes included,
  // or no_file_size when it cannot be told.
  std::uint64_t size();

  // Flushes the buffers and commits the data to the disk (Win32: fflush of a
  // "c" stream; POSIX: fflush then fsync). Returns false on failure.
  bool flush_commit();

  // Closes the stream. Returns false when the final flush failed.
  bool close();

 private:
  enum class direction : unsigned char { none, reading, writing };
  file_stream(void* file, mode m) noexcept : file_(file), mode_(m) {}
  // C streams need a flush or seek between a write and a read (either way);
  // this gives one when the direction changes. Returns false on failure.
  bool turn_to(direction next);
  void* file_ = nullptr;  // a FILE*
  mode mode_ = mode::read_only;
  direction last_ = direction::none;
};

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
  // lock files instead of /tmp, so a test leaves none behind.
  std::string mutex_directory;
};

// Installs `seam` (null removes it). The object must outlive its use.
void set_test_seam(const test_seam* seam);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_PLATFORM_H
