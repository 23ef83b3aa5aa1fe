// What a file of a given mode is, for a person: shared by every open that
// refuses anything but a regular file.
#ifndef VELMORA_PLATFORM_POSIX_FILE_KIND_H
#define VELMORA_PLATFORM_POSIX_FILE_KIND_H

#include <sys/stat.h>

namespace velmora::platform::posix {

// Why a file of mode `mode` is refused where a regular file is wanted ("a
// FIFO, not a regular file", ...); "" for a regular file.
inline const char* why_not_regular(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a directory, not a regular file";
  if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "a character device, not a regular file";
  if (S_ISBLK(mode)) return "a block device, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  return "not a regular file";
}

}  // namespace velmora::platform::posix

#endif  // VELMORA_PLATFORM_POSIX_FILE_KIND_H
