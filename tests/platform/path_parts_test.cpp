// A path's directory and file name, with the cases where callers disagreed:
// a bare name, a file at the root, and (on Windows) a drive's root.
#include <gtest/gtest.h>

#include <string>

#include "platform/path_parts.h"

namespace velmora::platform {
namespace {

TEST(PathParts, SplitsAtTheLastSeparatorAndKeepsARootWhole) {
  struct {
    const char* path;
    const char* directory;
    const char* name;
  } const cases[] = {
      {"cid_store.dat", ".", "cid_store.dat"},
      {"/cid_store.dat", "/", "cid_store.dat"},
      {"/var/lib/velmora/cid_store.dat", "/var/lib/velmora", "cid_store.dat"},
      {"data/x", "data", "x"},
      {"data/", "data", ""},
#ifdef _WIN32
      {"C:\\cid_store.dat", "C:\\", "cid_store.dat"},
      {"C:/cid_store.dat", "C:/", "cid_store.dat"},
      {"\\cid_store.dat", "\\", "cid_store.dat"},
      {"C:\\Windows\\System32\\cid_store.dat", "C:\\Windows\\System32", "cid_store.dat"},
      {"C:\\data/x", "C:\\data", "x"},
#else
      {"C:\\data\\x", ".", "C:\\data\\x"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(directory_of(c.path), c.directory);
    EXPECT_EQ(file_name_of(c.path), c.name);
  }
}

}  // namespace
}  // namespace velmora::platform
