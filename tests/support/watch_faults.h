// The change watch in tests: the keys of paths, and its faults through the
// platform's seam (a directory that never gets a watch; drains that
// overflow, fail or drop what they read while a flag says so).
//
//   velmora::test_support::watch_faults faults;
//   platform::test_seam seam;
//   faults.hook_into(seam);
//   platform::set_test_seam(&seam);
//   faults.overflow = true;  // the next drains overflow
#ifndef VELMORA_TESTS_SUPPORT_WATCH_FAULTS_H
#define VELMORA_TESTS_SUPPORT_WATCH_FAULTS_H

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/change_watch.h"
#include "platform/platform.h"

namespace velmora::test_support {

struct watch_faults {
  std::string unwatched_key;  // this directory's watch is refused ("": none)
  std::atomic<bool> overflow{false};
  std::atomic<bool> error{false};
  std::atomic<bool> missed{false};

  // Sets the seam's watch hook to this (which must outlive its use).
  void hook_into(platform::test_seam& seam);
};

// The key of `path` (change_watch::key_of), and of its directory.
std::string watch_key(const std::string& path);
std::string directory_watch_key(const std::string& path);

// change_watch::watch of the directory `directory`.
platform::change_watch::coverage watch_directory(platform::change_watch& watch,
                                                 const std::filesystem::path& directory);

// Appends `count` bytes to `file`.
void append_bytes(const std::filesystem::path& file, std::size_t count);

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_WATCH_FAULTS_H
