// Regular files as a tool reads them. Anything else at a path (a directory, a
// FIFO, a device, a socket) is refused with what it is, before a read could
// block on it: a FIFO without a writer, or a terminal, would never end.
#ifndef VELMORA_PLATFORM_REGULAR_FILE_H
#define VELMORA_PLATFORM_REGULAR_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace velmora::platform {

// True when `path` names a regular file (after symbolic links). Otherwise
// false, with `reason` saying what the path names instead ("a FIFO, not a
// regular file", "a directory, not a regular file", ...) or, when nothing can
// be had there, why, in the system's words. Opens nothing that could block
// or change.
bool is_regular_file(const std::string& path, std::string& reason);

// One regular file open for reading (the platform's one open of a file, which
// the test seam's file faults reach as they reach the store's streams; POSIX:
// open with O_NONBLOCK, then fstat; Win32: CreateFileA, then GetFileType and
// the attributes).
class regular_file_reader {
 public:
  // Not open.
  regular_file_reader() noexcept = default;
  regular_file_reader(regular_file_reader&& other) noexcept
      : handle_(std::exchange(other.handle_, closed)), path_(std::move(other.path_)) {}
  regular_file_reader& operator=(regular_file_reader&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, closed);
      path_ = std::move(other.path_);
    }
    return *this;
  }
  regular_file_reader(const regular_file_reader&) = delete;
  regular_file_reader& operator=(const regular_file_reader&) = delete;
  // Closes the file.
  ~regular_file_reader() { close(); }

  // Opens `path` when it is a regular file; otherwise the result is not open
  // and `reason` tells why (as is_regular_file does).
  static regular_file_reader open(const std::string& path, std::string& reason);

  // Whether a file is open, to be read.
  bool is_open() const noexcept { return handle_ != closed; }

  // Reads up to `count` bytes into `buffer`: how many came (0 at the end),
  // or -1 with `reason` set.
  std::ptrdiff_t read(void* buffer, std::size_t count, std::string& reason);

  // Closes the file now (the destructor does the same); no-op when none is open.
  void close() noexcept;

 private:
  // A descriptor (POSIX) or a HANDLE (Win32); -1 is the closed value of both.
  static constexpr std::intptr_t closed = -1;
  regular_file_reader(std::intptr_t handle, std::string path) noexcept
      : handle_(handle), path_(std::move(path)) {}
  std::intptr_t handle_ = closed;
  std::string path_;  // what was opened, for the test seam and errors
};

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_REGULAR_FILE_H
