// The one rule for the mode of every file that the store makes (the store
// itself, its lock file, the temporary files of a save, the damaged copy):
// in a directory that has its set-group-id bit, which gives new entries the
// directory's group, readable and writable by their owner and that group
// (0660); anywhere else by their owner alone (0600). The umask has no say:
// the mode is set on the open file.
#ifndef VELMORA_PLATFORM_POSIX_NEW_FILE_MODE_H
#define VELMORA_PLATFORM_POSIX_NEW_FILE_MODE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace velmora::platform::posix {

// 0600, and 0660 (see above).
inline constexpr mode_t owner_only_mode = S_IRUSR | S_IWUSR;
inline constexpr mode_t group_shared_mode = owner_only_mode | S_IRGRP | S_IWGRP;

// Whether `directory` shares what is made in it with its group.
bool shares_with_group(const struct stat& directory);

// The mode for a file made at `path`, by its directory.
mode_t new_file_mode(const std::string& path);

// Gives the file just created at `path`, open as `fd`, that mode. False when
// fchmod refused.
bool give_new_file_mode(int fd, const std::string& path);

}  // namespace velmora::platform::posix

#endif  // VELMORA_PLATFORM_POSIX_NEW_FILE_MODE_H
