// Reads back the access list of a Windows named mutex, so a test can check
// what the platform granted (Wine keeps the list but does not enforce it, so
// reading it back is the test that works everywhere).
#ifndef VELMORA_TESTS_SUPPORT_MUTEX_SECURITY_H
#define VELMORA_TESTS_SUPPORT_MUTEX_SECURITY_H

#include <cstdint>
#include <string>

namespace velmora::test_support {

struct mutex_access_list {
  bool has_dacl = false;  // false also for a NULL DACL (everyone, everything)
  unsigned entry_count = 0;
  bool first_is_allow = false;  // the first entry is an access-allowed entry
  bool first_is_world = false;  // for the World SID (Everyone)
  std::uint32_t first_mask = 0;
};

// Opens the mutex `full_name` (suffix included) and reads its DACL. False when
// it cannot be opened or read, and always on systems without such mutexes.
bool read_mutex_access_list(const std::string& full_name, mutex_access_list& out);

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_MUTEX_SECURITY_H
