// Operations on files by name that a crash-safe save needs beside the streams:
// the replace itself, keeping a copy of a file, and telling the files that
// dead writers left behind from those of live ones.
#ifndef VELMORA_PLATFORM_FILE_OPS_H
#define VELMORA_PLATFORM_FILE_OPS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "platform/file_types.h"

namespace velmora::platform {

enum class replace_result {
  replaced,     // `target` now names what `source` named, durably
  refused,      // nothing changed: both files are as they were
  not_durable,  // `target` names the new file, but the directory could not
                // be synced: a power loss may still bring the old one back
};

// While Windows replaces a file, the old one lies under its replacement's
// name with this appended (see replace_file).
inline constexpr char replaced_aside_suffix[] = ".old";

// Replaces `target` with `source`. POSIX: rename, one atomic step, then fsync
// of the directory. Win32: ReplaceFileA when the target exists, the one
// replace that keeps the target's access list, attributes and short name and
// goes through while other processes read the target sharing delete access;
// MoveFileExA with MOVEFILE_WRITE_THROUGH when it does not; both on full
// paths. ReplaceFileA is two renames: the target moves aside to `source` +
// replaced_aside_suffix, then `source` takes its name, and the aside is
// deleted. A refused replace puts the target back; a process that dies
// between the renames leaves no target and the old file aside, for
// move_if_absent to put back.
replace_result replace_file(const std::string& source, const std::string& target);

// Gives `source` the name `target` only when nothing has that name (POSIX: a
// hard link then the unlink of `source`; Win32: MoveFileExA without
// replacing). False, changing nothing, otherwise.
bool move_if_absent(const std::string& source, const std::string& target);

// Gives `source` the name `target`, replacing what had it, for files that no
// other process keeps open (POSIX: rename, then fsync of the directory;
// Win32: MoveFileExA with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
// False, changing nothing, when it cannot.
bool move_over(const std::string& source, const std::string& target);

// The file that `path` finally names when it is a symbolic link (followed to
// the end of a chain of them; a relative link is taken from its own
// directory), or `path` itself when it is none. A link is followed only where
// the kernel's protected-symlink rule would follow it: in a directory that
// every user may write and that has its sticky bit, only a link owned by
// this process's user or by the directory's owner (another user could plant
// one there that leads to a file of ours). Otherwise nothing, and `error`
// says why (denied). Win32: `path` itself.
std::optional<std::string> resolve_links(const std::string& path, file_error* error = nullptr);

// Makes the new file `copy` (nothing may have that name) hold what `source`
// holds now, committed to the disk: the holes of a sparse source stay holes,
// and the copy gets the source's mode bits, owner and group as far as this
// process may give them (POSIX) or its access list (Win32). While it is
// written, the copy is held as create_new_commit holds a file. False, with
// `error` when given and no `copy` left behind, when it cannot be made.
bool copy_file(const std::string& source, const std::string& copy, file_error* error = nullptr);

// The names of the entries in `directory` that begin with `prefix` and end
// with `suffix` ("." and ".." never), in no particular order; empty when the
// directory cannot be read.
std::vector<std::string> directory_entries(const std::string& directory, const std::string& prefix,
                                           const std::string& suffix);

// Deletes the file at `path` that was created with create_new_commit unless
// a stream still holds it as its writer (POSIX: the lock that the writer
// holds while its stream is open; Win32: the writer's handle without delete
// sharing). True when the file was deleted.
bool remove_if_abandoned(const std::string& path);

// A mark that this process holds while it is in the middle of the save that
// `token` names, from before it makes its first file until it made the last
// one its own or removed it, so that another process can tell a live saver's
// files from a dead one's without trusting a process id, which the system
// gives to another process once the saver is gone. The mark goes with the
// process however it ends (Win32: a named event; POSIX: a socket bound to a
// name in the abstract namespace). A mark that cannot be made is not valid();
// the saver's open files are then still held as their writer's.
class save_mark {
 public:
  // Holds no mark (valid() is false).
  save_mark() noexcept = default;
  // The mark moves; `other` is left holding none. The target's own mark is
  // given up first.
  save_mark(save_mark&& other) noexcept : handle_(other.handle_) { other.handle_ = no_handle; }
  save_mark& operator=(save_mark&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = other.handle_;
      other.handle_ = no_handle;
    }
    return *this;
  }
  save_mark(const save_mark&) = delete;
  save_mark& operator=(const save_mark&) = delete;
  // Gives the mark up.
  ~save_mark() { release(); }

  // Makes the mark of `token` and holds it; not valid() when the system
  // refuses it. A token names one save of one process.
  static save_mark make(const std::string& token);
  // Whether a mark is held.
  bool valid() const noexcept { return handle_ != no_handle; }
  // Gives the mark up now, so that save_is_marked(token) no longer finds it;
  // no-op when none is held.
  void release() noexcept;

 private:
  static constexpr std::intptr_t no_handle = -1;
  explicit save_mark(std::intptr_t handle) noexcept : handle_(handle) {}
  std::intptr_t handle_ = no_handle;  // a descriptor (POSIX) or a HANDLE (Win32)
};

// Whether some running process holds the mark of `token`. True also when
// that cannot be told (out of descriptors, a name held by an object of
// another kind): a file is then kept rather than taken from a live saver.
bool save_is_marked(const std::string& token);

// Whether the two paths name one file or directory (POSIX: device and inode;
// Win32: volume serial number and file index). False when either is missing.
bool same_file(const std::string& a, const std::string& b);

// A directory for files of this user that need not lie anywhere else
// (POSIX: $TMPDIR, else /tmp; Win32: GetTempPathA without its trailing
// separator), or "" when there is none.
std::string temporary_directory();

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_FILE_OPS_H
