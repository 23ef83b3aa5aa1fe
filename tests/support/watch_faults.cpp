#include "tests/support/watch_faults.h"

#include <fstream>

namespace velmora::test_support {

namespace {

platform::watch_fault fault_for(void* context, platform::watch_op op, const std::string& key) {
  const auto* faults = static_cast<const watch_faults*>(context);
  if (op == platform::watch_op::add) {
    const bool refused = !faults->unwatched_key.empty() && key == faults->unwatched_key;
    return refused ? platform::watch_fault::no_watch : platform::watch_fault::none;
  }
  if (faults->error) return platform::watch_fault::error;
  if (faults->overflow) return platform::watch_fault::overflow;
  if (faults->missed) return platform::watch_fault::missed;
  return platform::watch_fault::none;
}

}  // namespace

void watch_faults::hook_into(platform::test_seam& seam) {
  seam.watch_fault_hook = &fault_for;
  seam.watch_fault_context = this;
}

std::string watch_key(const std::string& path) {
  std::string buffer;
  return std::string(platform::change_watch::key_of(path, buffer));
}

std::string directory_watch_key(const std::string& path) {
  const std::string key = watch_key(path);
  return key.substr(0, key.rfind(platform::change_watch::separator));
}

platform::change_watch::coverage watch_directory(platform::change_watch& watch,
                                                 const std::filesystem::path& directory) {
  const std::string entry = (directory / "entry").string();
  return watch.watch(directory_watch_key(entry), entry);
}

void append_bytes(const std::filesystem::path& file, std::size_t count) {
  std::ofstream(file, std::ios::binary | std::ios::app) << std::string(count, 'x');
}

}  // namespace velmora::test_support
