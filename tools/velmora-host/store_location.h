// Where the module keeps its store, found by the rule that the store manager
// follows: cid_store.dat in the system directory while that file can be had
// there and its format version is at most 256, else in the directory of the
// host's executable. The module's choice is not visible through its
// interfaces, so the host applies the rule itself after an attach (which has
// made the file in the system directory when it could).
#ifndef VELMORA_TOOLS_VELMORA_HOST_STORE_LOCATION_H
#define VELMORA_TOOLS_VELMORA_HOST_STORE_LOCATION_H

#include <string>

namespace velmora::host_tool {

struct store_location {
  std::string path;
  bool in_system_directory = false;
  bool exists = false;
};

store_location locate_store();

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_STORE_LOCATION_H
