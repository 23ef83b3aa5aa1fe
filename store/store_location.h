// Where the store file lies: its name, the two directories it may lie in, the
// rule that chooses between them, and the version probe that the rule and
// every save ask.
#ifndef VELMORA_STORE_STORE_LOCATION_H
#define VELMORA_STORE_STORE_LOCATION_H

#include <string>

#include "platform/file_types.h"
#include "platform/path_parts.h"

namespace velmora::store {

inline constexpr char store_file_name[] = "cid_store.dat";
inline constexpr char store_mutex_name[] = "F8730FC7_1436_4121_9FA6_C0FBF4817482";

// `directory`, a separator and the store's file name.
std::string store_path_in(std::string directory);

// The store's path in the system directory.
std::string system_store_path();

// The store's path in the directory of the process's executable (the path
// cut before its last separator; a path without one stays whole).
std::string executable_store_path();

// A path's directory and file name (platform/path_parts.h).
using platform::directory_of;
using platform::file_name_of;

struct version_probe {
  bool opened = false;  // the file could be opened (or created) for reading and writing
  // The header's version; highest_system_version when the file holds fewer
  // than 8 bytes or could not be opened.
  unsigned version = 0;
  platform::file_error error;  // why it could not be opened
};

// Opens the store for reading and writing, creating an empty file (readable
// and writable by its owner) when none exists, and reads its version.
version_probe probe_version(const std::string& store_path);

// The outcome of the location rule.
struct store_place {
  std::string path;
  bool system = false;
  // For the executable location: why the system directory was not used.
  std::string why_not_system;
};

// The system location when a store there can be opened or created for
// reading and writing and its version is at most highest_system_version;
// the executable location otherwise.
store_place choose_store_place();

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_LOCATION_H
