// A private world for one manager test: its own system directory, executable
// directory and mutex name, installed through the platform's test seam, and
// small helpers for the files the tests prepare and inspect.
#ifndef VELMORA_TESTS_MANAGER_MANAGER_TEST_ENV_H
#define VELMORA_TESTS_MANAGER_MANAGER_TEST_ENV_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/rclist_item.h"

namespace velmora::testing {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const fs::path& path() const noexcept { return path_; }
  // A text unique to this directory, for mutex names.
  const std::string& tag() const noexcept { return tag_; }

 private:
  fs::path path_;
  std::string tag_;
};

// The native text of a path, as the platform layer takes it.
inline std::string native(const fs::path& p) { return p.string(); }

std::vector<std::uint8_t> read_bytes(const fs::path& p);
void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes);
// A file of `size` bytes; gives its native path.
std::string make_data_file(const fs::path& p, std::size_t size);
// The names of the entries in a directory, sorted.
std::vector<std::string> entry_names(const fs::path& dir);

// An identifier whose bytes all derive from `n`.
store::res_id make_id(std::uint32_t n, std::uint8_t salt = 0);

// A header of a store file with the given version and no body.
std::vector<std::uint8_t> header_with_version(std::uint16_t version);

// While alive, no temporary file can be made beside a store, so that every
// save writes in place, as it does in a directory that the process may not
// write. Uses the seam's file-fault hook.
class in_place_saves {
 public:
  explicit in_place_saves(platform::test_seam& seam) noexcept;
  ~in_place_saves();
  in_place_saves(const in_place_saves&) = delete;
  in_place_saves& operator=(const in_place_saves&) = delete;

 private:
  platform::test_seam& seam_;
};

// Whether another thread can take the store's mutex within a short time; it
// gives the mutex back before it returns. A mutex that stays owned fails the
// test at once, and the thread that waits for it is left waiting until the
// process ends, so that the test goes on instead of hanging.
bool mutex_is_free();

// Installs a seam with <scratch>/system as the system directory and
// <scratch>/exe/host.exe as the executable; tests may adjust `seam` and call
// install() again before constructing a manager.
class manager_test : public ::testing::Test {
 protected:
  manager_test();
  ~manager_test() override;

  void install() { platform::set_test_seam(&seam_); }

  fs::path system_store() const { return system_dir_ / "cid_store.dat"; }
  fs::path exe_store() const { return exe_dir_ / "cid_store.dat"; }
  // The directory for the test's data files.
  const fs::path& data_dir() const noexcept { return data_dir_; }

  scratch_dir scratch_;
  fs::path system_dir_;
  fs::path exe_dir_;
  fs::path data_dir_;
  platform::test_seam seam_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_MANAGER_MANAGER_TEST_ENV_H
