// The lock file behind a POSIX named mutex, and the open-file-description
// (OFD) locks taken on its bytes.
#ifndef VELMORA_PLATFORM_POSIX_LOCK_FILE_H
#define VELMORA_PLATFORM_POSIX_LOCK_FILE_H

#include <string>

#include "platform/posix/scoped_fd.h"

namespace velmora::platform::posix {

// One byte of the lock file per purpose, so the locks never overlap.
enum class lock_byte : int {
  ownership = 0,  // write-locked by the process whose thread owns the mutex;
                  // the byte itself holds abandoned_marker after an owner
                  // thread ended without releasing, until the next owner
  presence = 1,   // read-locked by every process that holds a handle
  creation = 2,   // write-locked while a process decides whether it creates
};

// What the ownership byte holds: abandoned_marker from an owner thread's end
// without a release until the next owner takes it, free_marker otherwise.
inline constexpr char abandoned_marker = 1;
inline constexpr char free_marker = 0;

// The lock file's path for the mutex `name`: in `directory`, or in the system
// directory when `directory` is empty. Not /tmp: every local user may create
// and remove entries there, and one who planted a link, a directory or a file
// of their own at the name, or deleted the file while a process owned the
// mutex, would switch the mutex off or split it. In the system directory only
// the store's administrators can. The lock file is made as the store is
// (new_file_mode.h): readable and writable by the directory's group where the
// directory shares with it, else by its owner alone. Bytes other than
// letters, digits, '.', '-' and '_' are written as %XX, so every name maps to
// one plain file name.
std::string lock_file_path(const std::string& directory, const std::string& name);

// Opens the lock file for reading and writing, creating it (with the mode of
// new_file_mode.h) when it is absent. Gives its owner, or an empty one when the path
// names anything but a plain regular file that this process may read and
// write; then `why` (when given) says why.
scoped_fd open_lock_file(const std::string& path, std::string* why = nullptr);

// What a lock on a byte lets others do: share it (a read lock), or nothing
// (a write lock, held alone).
enum class lock_kind { shared, exclusive };

// What lock_range does while another open file description holds a lock
// that keeps this one from being granted.
enum class lock_wait {
  block,     // waits until it is granted
  try_once,  // gives up at once
};

// Takes a lock of `kind` on one byte of the lock file `fd`. Returns false when
// it is not granted.
bool lock_range(int fd, lock_byte byte, lock_kind kind, lock_wait wait);

// Gives up this open file description's lock on `byte`, if it holds one.
void unlock_range(int fd, lock_byte byte);

// Whether another open file description holds any lock on `byte`.
// Gives true when the kernel cannot tell, so callers err towards "exists".
bool others_lock(int fd, lock_byte byte);

// The ownership byte's marker, shared with every process that has the lock
// file open: the file's own byte, read and written with pread and pwrite.
// It is deliberately not mapped: the file may be writable by other users, and
// one who truncated it under a shared mapping would make the next touch of the
// marker crash (SIGBUS) every process that has it mapped.
class marker_byte {
 public:
  // Attached to no file yet.
  marker_byte() noexcept = default;
  marker_byte(const marker_byte&) = delete;
  marker_byte& operator=(const marker_byte&) = delete;

  // Uses the lock file `fd`, which must stay open while the marker is used.
  void attach(int fd) noexcept;

  // The marker now; free_marker for a file that has never been written (or
  // that cannot be read).
  char read() const noexcept;
  // Sets the marker. A write that fails is lost, which only weakens the
  // "abandoned" report, never the exclusion.
  void write(char marker) noexcept;

 private:
  int fd_ = -1;
};

}  // namespace velmora::platform::posix

#endif  // VELMORA_PLATFORM_POSIX_LOCK_FILE_H
