// When a manager reads and writes the store file, and what survives a reload.
#include <gtest/gtest.h>

#include <memory>

#include "store/rclist_manager.h"
#include "store/store_format.h"
#include "store/store_writer.h"
#include "tests/support/manager_test.h"

namespace velmora::test_support {
namespace {

using store::rclist_manager;

class ManagerLoadSave : public manager_test {
 protected:
  // A record whose file exists with its recorded size.
  std::string data(const char* name, std::size_t size = 16) {
    return make_data_file(data_dir() / name, size);
  }
};

std::vector<std::string> paths_of(const rclist_manager& m) {
  std::vector<std::string> paths;
  for (const store::rclist_item& r : m.records()) paths.push_back(r.path);
  return paths;
}

TEST_F(ManagerLoadSave, LockAfterAnotherSaveReplacesListAndDropsUnsavedEdits) {
  const std::string a = data("a"), b = data("b");
  rclist_manager mine, theirs;
  mine.load();
  mine.add_item(16, make_id(1), make_id(101), 0, a);  // never saved

  theirs.lock();
  theirs.add_item(16, make_id(2), make_id(102), 0, b);
  theirs.save();
  theirs.unlock();

  mine.lock();
  EXPECT_EQ(paths_of(mine), std::vector<std::string>{b});
  EXPECT_FALSE(mine.dirty());
  EXPECT_EQ(mine.store_write_time(), theirs.store_write_time());
  mine.unlock();
}

TEST_F(ManagerLoadSave, LockOnUnchangedFileKeepsUnsavedEdits) {
  const std::string a = data("a"), b = data("b");
  rclist_manager manager;
  manager.lock();
  manager.add_item(16, make_id(1), make_id(101), 0, a);
  manager.save();
  manager.unlock();
  manager.add_item(16, make_id(2), make_id(102), 0, b);

  manager.lock();
  EXPECT_EQ(paths_of(manager), (std::vector<std::string>{a, b}));
  EXPECT_TRUE(manager.dirty());
  manager.unlock();
}

TEST_F(ManagerLoadSave, DeletedFileGivesEmptyListAndKeepsRememberedTime) {
  const std::string a = data("a");
  rclist_manager manager;
  manager.lock();
  manager.add_item(16, make_id(1), make_id(101), 0, a);
  manager.save();
  manager.add_item(16, make_id(2), make_id(102), 0, a + "2");
  manager.unlock();
  const std::uint64_t remembered = manager.store_write_time();
  ASSERT_NE(remembered, 0u);

  fs::remove(system_store());
  manager.lock();
  EXPECT_TRUE(manager.records().empty());
  EXPECT_FALSE(manager.dirty());
  EXPECT_EQ(manager.store_write_time(), remembered);
  manager.unlock();
  EXPECT_FALSE(fs::exists(system_store())) << "a load creates no file";
}

TEST_F(ManagerLoadSave, ReloadDropsVanishedAndResizedRecordsButKeepsAllBitsSize) {
  const std::string kept = data("kept", 16), vanished = data("vanished", 16),
                    resized = data("resized", 16);
  {
    rclist_manager writer;
    writer.add_item(16, make_id(1), make_id(101), 0, kept);
    writer.add_item(16, make_id(2), make_id(102), 0, vanished);
    writer.add_item(16, make_id(3), make_id(103), 0, resized);
    writer.add_item(platform::no_file_size, make_id(4), make_id(104), 0, native(data_dir() / "never"));
    writer.save();
  }
  fs::remove(vanished);
  fs::resize_file(resized, 17);

  rclist_manager manager;
  manager.load();
  EXPECT_EQ(paths_of(manager), (std::vector<std::string>{kept, native(data_dir() / "never")}));
  EXPECT_TRUE(manager.dirty());
  manager.save();
  EXPECT_FALSE(manager.dirty());

  rclist_manager reader;
  reader.load_without_file_check();
  EXPECT_EQ(paths_of(reader), paths_of(manager));
}

TEST_F(ManagerLoadSave, LoadWithoutVerifyKeepsEveryRecord) {
  {
    rclist_manager writer;
    writer.add_item(16, make_id(1), make_id(101), 0, native(data_dir() / "missing"));
    writer.save();
  }
  rclist_manager manager;
  manager.load_without_file_check();
  EXPECT_EQ(manager.records().size(), 1u);
  EXPECT_FALSE(manager.dirty());
}

TEST_F(ManagerLoadSave, CleanSaveTouchesNoFileEvenWhenTheStoreWasDeleted) {
  rclist_manager manager;
  manager.load();
  fs::remove(system_store());
  manager.save();
  EXPECT_FALSE(fs::exists(system_store()));
}

TEST_F(ManagerLoadSave, FailedSaveKeepsDirtyAndTimeAndALaterSaveWrites) {
  const std::string a = data("a");
  rclist_manager manager;
  manager.load();
  const std::uint64_t remembered = manager.store_write_time();
  manager.add_item(16, make_id(1), make_id(101), 0, a);

  // Nothing can open a directory as a file, whoever runs the test.
  fs::remove(system_store());
  fs::create_directory(system_store());
  manager.save();
  EXPECT_TRUE(manager.dirty());
  EXPECT_EQ(manager.store_write_time(), remembered);
  EXPECT_EQ(entry_names(system_dir_), std::vector<std::string>{"cid_store.dat"})
      << "no temporary file may stay behind";

  fs::remove(system_store());
  manager.save();
  EXPECT_FALSE(manager.dirty());
  rclist_manager reader;
  reader.load();
  EXPECT_EQ(paths_of(reader), std::vector<std::string>{a});
}

TEST_F(ManagerLoadSave, DamagedFileLoadsEmptyAndIsNotReadAgainUntilItChanges) {
  const std::string a = data("a");
  {
    rclist_manager writer;
    writer.add_item(16, make_id(1), make_id(101), 0, a);
    writer.save();
  }
  std::vector<std::uint8_t> bytes = read_bytes(system_store());
  bytes.back() ^= 0x01;
  write_bytes(system_store(), bytes);

  rclist_manager manager;
  manager.load();
  EXPECT_TRUE(manager.records().empty());
  EXPECT_FALSE(manager.dirty());
  EXPECT_NE(manager.store_write_time(), 0u);
  manager.add_item(16, make_id(2), make_id(102), 0, a);
  manager.load();  // the damaged file is the one already read
  EXPECT_EQ(manager.records().size(), 1u);
  manager.save();
  rclist_manager reader;
  reader.load();
  EXPECT_EQ(reader.records().size(), 1u);
}

TEST_F(ManagerLoadSave, DestroyingADirtyInstanceLosesWhatWasNotSaved) {
  const std::string a = data("a"), b = data("b");
  std::shared_ptr<rclist_manager> first = rclist_manager::create_instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(rclist_manager::instance(), first.get());
  EXPECT_EQ(rclist_manager::create_instance(), first);  // shared while it lives
  first->load();
  first->add_item(16, make_id(1), make_id(101), 0, a);
  first->save();
  first->add_item(16, make_id(2), make_id(102), 0, b);
  ASSERT_TRUE(first->dirty());
  first.reset();  // the last owner: the manager ends
  EXPECT_EQ(rclist_manager::instance(), nullptr);

  const std::shared_ptr<rclist_manager> second = rclist_manager::create_instance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(rclist_manager::instance(), second.get());
  second->load();
  EXPECT_EQ(paths_of(*second), std::vector<std::string>{a});
}

TEST_F(ManagerLoadSave, SavedFileHoldsTheEncodedList) {
  const std::string a = data("a"), b = data("b", 3);
  rclist_manager manager;
  manager.add_item(16, make_id(1), make_id(101), 9, a);
  manager.add_item(3, make_id(2), make_id(102), 0xFF, b);
  manager.save();
  EXPECT_EQ(read_bytes(system_store()), store::encode_store(manager.records()));
}

}  // namespace
}  // namespace velmora::test_support
