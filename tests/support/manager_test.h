// A private world for one store manager test: its own system directory,
// executable directory and mutex name (a seam_scope), and small helpers for
// the stores the tests prepare and inspect.
#ifndef VELMORA_TESTS_SUPPORT_MANAGER_TEST_H
#define VELMORA_TESTS_SUPPORT_MANAGER_TEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "store/rclist_item.h"
#include "tests/support/file_faults.h"
#include "tests/support/records.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"

namespace velmora::test_support {

// A header of a store file with the given version and no body.
std::vector<std::uint8_t> header_with_version(std::uint16_t version);

// While alive, no temporary file can be made beside a store, so that every
// save writes in place, as it does in a directory that the process may not
// write. A test adds its own fault rules through faults().
class in_place_saves {
 public:
  explicit in_place_saves(platform::test_seam& seam);
  file_faults& faults() noexcept { return faults_; }

 private:
  file_faults faults_;
};

// Whether another thread can take the store's mutex within a short time; it
// gives the mutex back before it returns. A mutex that stays owned fails the
// test at once, and the thread that waits for it is left waiting until the
// process ends, so that the test goes on instead of hanging.
bool mutex_is_free();

// Installs a seam (seam_scope) with <root>/system as the system directory and
// <root>/program/host.exe as the executable; tests may adjust `seam_` and call
// install() again before constructing a manager.
class manager_test : public ::testing::Test {
 protected:
  manager_test();

  void install() { platform::set_test_seam(&seam_); }

  // The seam's own temporary directory, removed at the end of the test.
  fs::path root() const { return scope_.root(); }
  fs::path system_store() const { return system_dir_ / "cid_store.dat"; }
  fs::path exe_store() const { return exe_dir_ / "cid_store.dat"; }
  // The directory for the test's data files.
  const fs::path& data_dir() const noexcept { return data_dir_; }

  seam_scope scope_;
  fs::path system_dir_;
  fs::path exe_dir_;
  fs::path data_dir_;
  platform::test_seam& seam_;  // the installed one
};

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_MANAGER_TEST_H
