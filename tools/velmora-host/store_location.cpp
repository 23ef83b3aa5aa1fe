#include "tools/velmora-host/store_location.h"

#include <cstdint>
#include <fstream>

#include "platform/platform.h"
#include "store/rclist_manager.h"
#include "store/store_format.h"

namespace velmora::host_tool {

namespace {

std::string in_directory(std::string directory) {
  directory += platform::path_separator;
  directory += store::store_file_name;
  return directory;
}

bool is_file(const std::string& path) { return platform::disk_file_size(path) != platform::no_file_size; }

// The version in the file's header; a file too short for a header counts as
// one the system directory keeps (the manager writes it anew there).
unsigned header_version(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::uint8_t head[store::header_size] = {};
  file.read(reinterpret_cast<char*>(head), sizeof head);
  if (file.gcount() != static_cast<std::streamsize>(sizeof head)) return store::highest_system_version;
  return store::decode_header(head).version;
}

}  // namespace

store_location locate_store() {
  store_location location;
  const std::string system_path = in_directory(platform::system_directory());
  if (is_file(system_path) && header_version(system_path) <= store::highest_system_version) {
    location.path = system_path;
    location.in_system_directory = true;
  } else {
    std::string directory = platform::executable_path();
    const std::string::size_type last = directory.rfind(platform::path_separator);
    if (last != std::string::npos) directory.resize(last);
    location.path = in_directory(directory);
  }
  location.exists = is_file(location.path);
  return location;
}

}  // namespace velmora::host_tool
