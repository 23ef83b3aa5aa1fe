// Where the store file lies: its name, the two directories it may lie in, the
// rule that chooses between them, and the version probe that the rule and
// every save ask.
#ifndef VELMORA_STORE_STORE_LOCATION_H
#define VELMORA_STORE_STORE_LOCATION_H

#include <string>

#include "platform/file_types.h"
#include "platform/path_parts.h"
#include "platform/platform.h"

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
// and writable by its owner) when none exists, and reads its version. Where
// the store is missing while an old one lies aside that cannot be put back
// yet (see restore_replaced_store), nothing is created, and the probe fails
// for a reason that passes.
version_probe probe_version(const std::string& store_path);

// Whether the probe failed for a lasting reason: no right to the file, no
// such directory, not a regular file. Anything else (an I/O error, a full
// disk, no descriptors left, another process holding the file) passes.
bool fails_for_good(const version_probe& probe);

// The outcome of the location rule.
struct store_place {
  std::string path;
  bool in_system_location = false;  // else in the executable's directory, for good
  // For the executable location: why the system directory was not used.
  std::string why_not_system;
  // In the system location: the probe failed for a reason that passes, so
  // nothing is known of the store until a load reads it.
  bool unread = false;
  std::string why_unread;
};

// The system location when a store there can be opened or created for
// reading and writing and its version is at most highest_system_version, or
// when the probe failed for a reason that passes; the executable location
// otherwise, for good.
store_place choose_store_place();

// Whether `path` names the store of the system location (the one place where
// managers serialise their editors through the named mutex): a file called
// cid_store.dat in the system directory, whatever the spelling of the path.
bool is_system_store(const std::string& path);

// Holds the named mutex of the store at `path` while it lives, for a tool
// that writes a store that modules may be using: the system location's store
// is guarded by the mutex, which this waits for; a store anywhere else has
// none, and nothing is held.
class store_write_guard {
 public:
  explicit store_write_guard(const std::string& path);
  ~store_write_guard();
  store_write_guard(const store_write_guard&) = delete;
  store_write_guard& operator=(const store_write_guard&) = delete;

  // The mutex is held: no module edits the store meanwhile.
  bool serialised() const noexcept { return held_; }
  // For the system location's store that could not be guarded: why not.
  const std::string& why_not() const noexcept { return why_not_; }

 private:
  platform::named_mutex mutex_;
  bool held_ = false;
  std::string why_not_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_LOCATION_H
