// The two parts of a path, split at its last separator: the one rule for
// every caller that needs the directory a file lies in (a save's temporary
// files, the directory to sync after a replace, a relative link) or the
// file's own name.
#ifndef VELMORA_PLATFORM_PATH_PARTS_H
#define VELMORA_PLATFORM_PATH_PARTS_H

#include <string>

namespace velmora::platform {

// Windows takes either slash in a path; the system's own paths use '\'.
#ifdef _WIN32
inline constexpr char path_separators[] = "\\/";
#else
inline constexpr char path_separators[] = "/";
#endif

// The directory that `path` names a file in: the part before its last
// separator, "." (the current directory) for a bare name, and the root
// itself, separator kept, for a file there ("/" for "/a"; on Windows "\" for
// "\a" and "C:\" for "C:\a", since "C:" alone is the current directory of
// drive C).
inline std::string directory_of(const std::string& path) {
  const std::string::size_type last = path.find_last_of(path_separators);
  if (last == std::string::npos) return ".";
  std::string directory = path.substr(0, last);
  if (directory.empty() || directory.back() == ':') directory += path[last];
  return directory;
}

// The part after the last separator: the whole path when it has none.
inline std::string file_name_of(const std::string& path) {
  const std::string::size_type last = path.find_last_of(path_separators);
  return last == std::string::npos ? path : path.substr(last + 1);
}

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_PATH_PARTS_H
