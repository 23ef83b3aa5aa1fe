// Another real process changes listed files and then saves the store: the
// first lock after it checks every record as a full verification would, even
// though this process remembered every file's size before, and it learns of
// the changes only from the kernel's notifications of the other process's
// work.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/rclist_manager.h"
#include "tests/store/load_records.h"
#include "tests/support/child_process.h"
#include "tests/support/manager_test.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watch_faults.h"

namespace velmora::test_support {
namespace {

namespace fs = std::filesystem;
using store::rclist_item;
using store::rclist_manager;

constexpr int rounds = 6;
constexpr int files_per_round = 8;

fs::path file_of(const fs::path& data, int round, int n) {
  return data / ("r" + std::to_string(round)) / ("d" + std::to_string(n % 2)) /
         ("f" + std::to_string(n));
}

// args: seam root, mutex suffix, data directory, round. Changes the round's
// files (one removed, one grown, one renamed, one moved away, a directory
// renamed, one made) and saves the store with one more record.
VELMORA_CHILD_ROLE(change_files_then_save) {
  if (args.size() != 4) return 2;
  seam_scope seam(args[0], args[1]);
  const fs::path data = args[2];
  const int round = std::stoi(args[3]);
  rclist_manager manager;
  manager.lock();
  fs::remove(file_of(data, round, 0));
  append_bytes(file_of(data, round, 1), 1);
  fs::rename(file_of(data, round, 2), file_of(data, round, 2).string() + "b");
  fs::rename(file_of(data, round, 4), data / ("moved" + std::to_string(round)));
  const fs::path round_dir = data / ("r" + std::to_string(round));
  fs::rename(round_dir / "d1", round_dir / "d1b");  // files 1, 3, 5, 7
  const std::string made = (round_dir / "made").string();
  make_data_file(made, 2);
  manager.add_item(2, make_id(static_cast<std::uint32_t>(1000 + round)), make_id(1, 9), 0, made);
  manager.save();
  const bool saved = !manager.dirty();
  manager.unlock();
  return saved ? 0 : 3;
}

TEST(ManagerVerificationProcesses,
     TheLockAfterAnotherProcessChangedFilesAndSavedChecksAsAFullVerification) {
  seam_scope seam;
  temp_dir data;
  const fs::path root = data.path();
  rclist_manager manager;
  {
    rclist_manager writer;
    writer.lock();
    std::uint32_t id = 0;
    for (int round = 0; round < rounds; ++round) {
      for (int n = 0; n < files_per_round; ++n) {
        const fs::path file = file_of(root, round, n);
        fs::create_directories(file.parent_path());
        make_data_file(file, static_cast<std::size_t>(n));
        ++id;
        writer.add_item(static_cast<std::uint64_t>(n), make_id(id), make_id(id, 1), 0,
                        file.string());
      }
    }
    writer.save();
    writer.unlock();
  }
  for (int round = 0; round < rounds; ++round) {
    manager.lock();  // the list as saved, every size remembered
    manager.unlock();
    std::vector<std::string> args = seam.child_arguments();
    args.push_back(root.string());
    args.push_back(std::to_string(round));
    child_process child = child_process::start_role("change_files_then_save", args);
    ASSERT_TRUE(child.valid());
    ASSERT_EQ(child.wait(), 0);

    manager.lock();
    std::vector<rclist_item> expected;
    for (rclist_item& record : store::test_bytes::load_records(manager.store_path()).records) {
      if (platform::disk_file_size(record.path) == record.file_size)
        expected.push_back(std::move(record));
    }
    std::vector<std::string> got, wanted;
    for (const rclist_item& record : manager.records()) got.push_back(record.path);
    for (const rclist_item& record : expected) wanted.push_back(record.path);
    EXPECT_EQ(got, wanted) << "round " << round;
    manager.unlock();
  }
}

}  // namespace
}  // namespace velmora::test_support
