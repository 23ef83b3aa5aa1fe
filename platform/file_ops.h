// Operations on files by name that a crash-safe save needs beside the streams:
// the replace itself, keeping what the replaced file carried, and finding the
// temporary files that dead writers left behind.
#ifndef VELMORA_PLATFORM_FILE_OPS_H
#define VELMORA_PLATFORM_FILE_OPS_H

#include <cstdint>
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

// The file that `path` finally names when it is a symbolic link (followed to
// the end of a chain of them; a relative link is taken from its own
// directory), or `path` itself when it is none. Win32: `path` itself.
std::string resolve_links(const std::string& path);

// Makes `copy` hold what `source` holds now, replacing an older `copy`
// (POSIX: a copy of the bytes moved into place by rename; Win32: CopyFileA),
// a copy that later writes to `source` leave alone. False when it could not
// be made.
bool keep_copy(const std::string& source, const std::string& copy);

// The names of the entries in `directory` that begin with `prefix` and end
// with `suffix` ("." and ".." never), in no particular order; empty when the
// directory cannot be read.
std::vector<std::string> directory_entries(const std::string& directory, const std::string& prefix,
                                           const std::string& suffix);

// Whether the process `pid` is running (it may belong to another user).
bool process_is_running(std::uint32_t pid);

// Deletes the file at `path` that process `writer` created with
// create_new_commit, when that writer no longer writes it: the process is gone
// and nobody holds the file open as its writer (POSIX: a lock that the writer
// holds while the stream is open; Win32: the writer's handle without delete
// sharing). True when the file was deleted. `writer` may be this process: a
// file of this process that no stream of it writes is a leftover of an earlier
// process that had the same id.
bool remove_if_abandoned(const std::string& path, std::uint32_t writer);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_FILE_OPS_H
