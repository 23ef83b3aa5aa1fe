#include "store/store_location.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/platform.h"
#include "store/store_format.h"
#include "store/store_save.h"

namespace velmora::store {

std::string store_path_in(std::string directory) {
  directory += platform::path_separator;
  directory += store_file_name;
  return directory;
}

std::string system_store_path() { return store_path_in(platform::system_directory()); }

std::string executable_store_path() {
  std::string directory = platform::executable_path();
  const std::string::size_type last = directory.rfind(platform::path_separator);
  if (last != std::string::npos) directory.resize(last);
  return store_path_in(std::move(directory));
}

version_probe probe_version(const std::string& store_path) {
  // Before the probe creates an empty store where a replace left none.
  restore_replaced_store(store_path);
  version_probe probe;
  std::uint8_t head[header_size];
  const std::optional<std::size_t> got =
      platform::probe_open_read(store_path, head, header_size, &probe.error);
  probe.opened = got.has_value();
  probe.version = got == header_size ? decode_header(head).version : highest_system_version;
  return probe;
}

store_place choose_store_place() {
  store_place place;
  place.path = system_store_path();
  const version_probe probe = probe_version(place.path);
  if (probe.opened && probe.version <= highest_system_version) {
    place.system = true;
    return place;
  }
  place.why_not_system =
      probe.opened ? "its store has version " + std::to_string(probe.version) +
                         ", above " + std::to_string(highest_system_version)
                   : "its store cannot be opened or created: " + probe.error.text;
  place.path = executable_store_path();
  return place;
}

}  // namespace velmora::store
