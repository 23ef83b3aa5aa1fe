#include "platform/posix/new_file_mode.h"

#include "platform/path_parts.h"

namespace velmora::platform::posix {

bool shares_with_group(const struct stat& directory) {
  return S_ISDIR(directory.st_mode) && (directory.st_mode & S_ISGID) != 0;
}

mode_t new_file_mode(const std::string& path) {
  struct stat directory {};
  if (::stat(directory_of(path).c_str(), &directory) != 0) return owner_only_mode;
  return shares_with_group(directory) ? group_shared_mode : owner_only_mode;
}

bool give_new_file_mode(int fd, const std::string& path) {
  return ::fchmod(fd, new_file_mode(path)) == 0;
}

}  // namespace velmora::platform::posix
