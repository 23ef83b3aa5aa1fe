#include "store/store_location.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/platform.h"
#include "store/store_format.h"
#include "store/store_leftovers.h"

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
  version_probe probe;
  // Before the probe creates an empty store where a replace left none.
  if (restore_replaced_store(store_path) == aside_state::pending) {
    probe.version = highest_system_version;
    probe.error.what = platform::file_error::kind::other;
    probe.error.text = "the store lies aside after another process's replace, which is not done";
    return probe;
  }
  std::uint8_t head[header_size];
  const std::optional<std::size_t> got =
      platform::probe_open_read(store_path, head, header_size, &probe.error);
  probe.opened = got.has_value();
  probe.version = got == header_size ? decode_header(head).version : highest_system_version;
  return probe;
}

bool fails_for_good(const version_probe& probe) {
  switch (probe.error.what) {
    case platform::file_error::kind::not_found:
    case platform::file_error::kind::denied:
    case platform::file_error::kind::not_regular:
      return true;
    case platform::file_error::kind::none:
    case platform::file_error::kind::other:
      break;
  }
  return false;
}

store_place choose_store_place() {
  store_place place;
  place.path = system_store_path();
  const version_probe probe = probe_version(place.path);
  if (probe.opened && probe.version <= highest_system_version) {
    place.in_system_location = true;
    return place;
  }
  if (!probe.opened && !fails_for_good(probe)) {
    // One failed call says nothing lasting about the system directory.
    place.in_system_location = true;
    place.unread = true;
    place.why_unread = probe.error.text;
    return place;
  }
  place.why_not_system =
      probe.opened ? "its store has version " + std::to_string(probe.version) +
                         ", above " + std::to_string(highest_system_version)
                   : "its store cannot be opened or created: " + probe.error.text;
  place.path = executable_store_path();
  return place;
}

bool is_system_store(const std::string& path) {
  // A link to it is written through to it.
  const std::string store = platform::resolve_links(path).value_or(path);
  if (file_name_of(store) != store_file_name) return false;
  const std::string directory = directory_of(store);
  return platform::same_file(directory.empty() ? "." : directory, platform::system_directory());
}

store_write_guard::store_write_guard(const std::string& path) {
  if (!is_system_store(path)) return;
  mutex_ = platform::named_mutex::create_or_open(store_mutex_name, false, &why_not_);
  if (!mutex_.valid()) return;
  // An abandoned mutex is owned all the same; the store's check guards
  // against what its owner left half done.
  held_ = mutex_.wait() != platform::named_mutex::wait_result::failed;
  if (!held_) why_not_ = "the wait for the named mutex failed";
}

store_write_guard::~store_write_guard() {
  if (held_) mutex_.release();
}

}  // namespace velmora::store
