// The file check of the first lock after another manager's save, once this
// manager's cache remembers every file: it asks about the records that the
// save changed and, where a notification voided what the cache held, about
// every record through the cache; the records that stayed the same while
// nothing moved are kept without a question. Whatever it asks, the list is
// the one that a full verification of the saved store gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/rclist_manager.h"
#include "store/verification_cache.h"
#include "tests/store/load_records.h"
#include "tests/support/manager_test.h"
#include "tests/support/watch_faults.h"

namespace velmora::test_support {
namespace {

using store::rclist_item;
using store::rclist_manager;

constexpr std::uint32_t listed = 12;

// What a case does between two locks of the checking manager: the other
// manager's edit (saved), this manager's own edit (not saved) and changes of
// the files after the save.
struct check_case {
  const char* name;
  std::function<void(rclist_manager& other, const fs::path& data)> other_edits;
  std::function<void(rclist_manager& self, const fs::path& data)> own_edit;
  std::function<void(const fs::path& data)> files_change;
  std::uint64_t asked;       // the disk, at the lock after
  std::uint64_t remembered;  // the cache's answers
};

void PrintTo(const check_case& c, std::ostream* out) { *out << c.name; }

fs::path file_of(const fs::path& data, std::uint32_t n) {
  return data / ("d" + std::to_string(n % 2)) / ("f" + std::to_string(n));
}
std::uint64_t size_of(std::uint32_t n) { return n % 5 + 1; }

// Record 3 goes to a file of its size that nothing listed before.
void repath_three(rclist_manager& other, const fs::path& data) {
  const fs::path spare = data / "d1" / "spare";
  make_data_file(spare, static_cast<std::size_t>(size_of(3)));
  other.set_path_by_primary_id(0, make_id(3), {}, 0, spare.string());
}

class ManagerFileCheck : public manager_test, public ::testing::WithParamInterface<check_case> {
 protected:
  void SetUp() override {
    for (const char* d : {"d0", "d1"}) fs::create_directories(data_dir() / d);
    other_.lock();
    for (std::uint32_t n = 0; n < listed; ++n) {
      make_data_file(file_of(data_dir(), n), static_cast<std::size_t>(size_of(n)));
      other_.add_item(size_of(n), make_id(n), make_id(n, 1), 0, file_of(data_dir(), n).string());
    }
    other_.save();
    other_.unlock();
    // The first lock asks about every file; the second, after another save,
    // asks again and remembers.
    lock_and_unlock(self_);
    other_saves([](rclist_manager& other, const fs::path& data) {
      const fs::path warm = data / "d0" / "warm";
      make_data_file(warm, 1);
      other.add_item(1, make_id(100), make_id(100, 1), 0, warm.string());
    });
    lock_and_unlock(self_);
  }

  static void lock_and_unlock(rclist_manager& manager) {
    manager.lock();
    manager.unlock();
  }
  void other_saves(const std::function<void(rclist_manager&, const fs::path&)>& edit) {
    other_.lock();
    edit(other_, data_dir());
    other_.save();
    other_.unlock();
  }

  // The store's records that a full verification keeps, by path.
  std::vector<std::string> fully_verified() const {
    std::vector<std::string> kept;
    for (const rclist_item& r : store::test_bytes::load_records(self_.store_path()).records)
      if (platform::disk_file_size(r.path) == r.file_size) kept.push_back(r.path);
    return kept;
  }
  std::vector<std::string> listed_paths() const {
    std::vector<std::string> paths;
    for (const rclist_item& r : self_.records()) paths.push_back(r.path);
    return paths;
  }

  rclist_manager other_;
  rclist_manager self_;
};

TEST_P(ManagerFileCheck, AsksOnlyWhatTheSaveOrTheFilesChangedAndKeepsWhatAFullCheckKeeps) {
  const check_case& c = GetParam();
  if (c.own_edit) {
    self_.lock();
    c.own_edit(self_, data_dir());
    self_.unlock();
  }
  other_saves(c.other_edits);
  if (c.files_change) c.files_change(data_dir());
  const store::verification_cache::counts before = self_.verified_files().counted();
  self_.lock();
  const store::verification_cache::counts after = self_.verified_files().counted();
  EXPECT_EQ(listed_paths(), fully_verified());
  EXPECT_EQ(after.asked - before.asked, c.asked);
  EXPECT_EQ(after.remembered - before.remembered, c.remembered);
  self_.unlock();
  // The next lock, after a save that only removes a record, asks about none
  // but those that the last check dropped, which the list cannot hold.
  other_saves(
      [](rclist_manager& other, const fs::path&) { other.remove_by_primary_id(make_id(100)); });
  const store::verification_cache::counts settled = self_.verified_files().counted();
  lock_and_unlock(self_);
  EXPECT_EQ(listed_paths(), fully_verified());
  const store::verification_cache::counts last = self_.verified_files().counted();
  const std::size_t stored = store::test_bytes::load_records(self_.store_path()).records.size();
  EXPECT_EQ(last.asked - settled.asked + last.remembered - settled.remembered,
            stored - self_.records().size());
}

// 13 records in the store before each case: `listed` and the warm one.
const check_case check_cases[] = {
    {"a record re-pathed", repath_three, nullptr, nullptr, 1, 0},
    {"a record added",
     [](rclist_manager& other, const fs::path& data) {
       const fs::path added = data / "d0" / "added";
       make_data_file(added, 2);
       other.add_item(2, make_id(200), make_id(200, 1), 0, added.string());
     },
     nullptr, nullptr, 1, 0},
    {"a record removed",
     [](rclist_manager& other, const fs::path&) { other.remove_by_primary_id(make_id(4)); },
     nullptr, nullptr, 0, 0},
    {"a record listed again with another size",
     [](rclist_manager& other, const fs::path& data) {
       other.remove_by_primary_id(make_id(5));
       other.add_item(size_of(5) + 1, make_id(5), make_id(5, 1), 0, file_of(data, 5).string());
     },
     nullptr, nullptr, 1, 0},
    {"a listed file grows", repath_three, nullptr,
     [](const fs::path& data) { append_bytes(file_of(data, 6), 1); }, 2, 11},
    {"a listed file is removed", repath_three, nullptr,
     [](const fs::path& data) { fs::remove(file_of(data, 7)); }, 2, 11},
    {"a directory of listed files is renamed", repath_three, nullptr,
     [](const fs::path& data) { fs::rename(data / "d0", data / "d0b"); }, 8, 5},
    {"another file is made beside them", repath_three, nullptr,
     [](const fs::path& data) { make_data_file(data / "d0" / "new", 1); }, 1, 0},
    {"this manager re-pathed a record, unsaved", repath_three,
     [](rclist_manager& self, const fs::path& data) {
       self.set_path_by_primary_id(0, make_id(8), {}, 0, (data / "d0" / "elsewhere").string());
     },
     nullptr, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Each, ManagerFileCheck, ::testing::ValuesIn(check_cases));

}  // namespace
}  // namespace velmora::test_support
