// The values that the platform's file operations give and take: attributes,
// the reasons an operation failed, and the operations that the test seam can
// make fail.
#ifndef VELMORA_PLATFORM_FILE_TYPES_H
#define VELMORA_PLATFORM_FILE_TYPES_H

#include <cstdint>
#include <string>

namespace velmora::platform {

// Marks "nothing found" from disk_file_size.
inline constexpr std::uint64_t no_file_size = ~std::uint64_t{0};

// What a look for the entry at a path (look_up_file_size) found. Only an
// answer that nothing is there says "missing": a look that failed for any
// other reason (no right to search a directory on the way, a device error,
// a drive not ready, a network path out of reach, short of memory) tells
// nothing about the file, and may well succeed the next time.
struct file_size_answer {
  enum class kind : std::uint8_t {
    found,    // an entry is there; `size` is its size
    missing,  // nothing is there (nor, on the way, a directory to hold it)
    unknown,  // the system could not tell; `error` says why
  };
  kind what = kind::missing;
  std::uint64_t size = no_file_size;  // no_file_size unless found
  std::uint32_t error = 0;            // unknown: errno (POSIX), the Win32 error code

  static file_size_answer found_with(std::uint64_t size) noexcept { return {kind::found, size, 0}; }
  static file_size_answer unknown_because(std::uint32_t error) noexcept {
    return {kind::unknown, no_file_size, error};
  }
};

struct file_attributes {
  // Last-write time, compared only for equality. Win32: the FILETIME as one
  // 64-bit value; POSIX: nanoseconds since the epoch.
  std::uint64_t write_time = 0;
  std::uint64_t size = 0;
  // Identity of the file (POSIX: device and inode mixed, never 0); 0 on
  // Win32, where the attribute query has none. A file replaced by a rename
  // gets a new identity.
  std::uint64_t identity = 0;
};

// Whether two queries found the file unchanged between them: the same write
// time, size and identity.
inline bool same_attributes(const file_attributes& a, const file_attributes& b) noexcept {
  return a.write_time == b.write_time && a.size == b.size && a.identity == b.identity;
}

// How many units of file_attributes::write_time make a second.
#ifdef _WIN32
inline constexpr std::uint64_t file_time_units_per_second = 10'000'000;  // FILETIME: 100 ns
#else
inline constexpr std::uint64_t file_time_units_per_second = 1'000'000'000;  // nanoseconds
#endif

// The separator that goes between a directory and a file name.
#ifdef _WIN32
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// Why a file operation failed. Callers tell a file that is not there from one
// that is there but could not be used; `text` is the system's own description
// (strerror, or the Windows message text), for people, and `path` names the
// file that the failed operation was on, so that a report can say which.
struct file_error {
  enum class kind {
    none,
    not_found,    // no such file (or no such directory on the way): lasts
    denied,       // the file is there, and this process may not use it so
    not_regular,  // a directory, a FIFO, a device: never opened as a store
    other,        // anything else, which may pass: an I/O error, out of
                  // descriptors, a network path or share out of reach, ...
  };
  kind what = kind::none;
  std::string text;
  std::string path;  // "" where the failure was on no file of its own
};

// The file operations that the test seam can make fail, named for what the
// store does with them.
enum class file_op {
  open,  // every open or create of a file for its content: the
         // streams', the version probe's, the regular-file
         // reader's, a copy's
  read,
  write,
  query,  // the size or attributes of an open stream (fstat; GetFileSizeEx)
  seek,
  resize,  // reserving room before an in-place rewrite, and truncating after it
  commit,  // flushing a stream's buffers and committing them to the disk
  close,
  replace,         // moving a written file over the store
  replace_aside,   // Win32: ReplaceFileA once the store lies aside (a fault
                   // here fails the replace after its first rename)
  sync_directory,  // making a replacement durable (POSIX)
};

// What the seam makes of an operation.
enum class file_fault {
  none,            // the operation runs
  io_error,        // it fails as after a device error (EIO, ERROR_IO_DEVICE)
  disk_full,       // it fails as on a full disk (ENOSPC, ERROR_DISK_FULL)
  denied,          // it is refused as without the right to it (EACCES, ERROR_ACCESS_DENIED)
  no_descriptors,  // the process has no descriptor or handle left (EMFILE,
                   // ERROR_TOO_MANY_OPEN_FILES)
  network_away,    // it fails as while the file's network share is out of reach
                   // (EHOSTDOWN, ERROR_BAD_NETPATH)
};

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_FILE_TYPES_H
