// A save replaces the store through a temporary file and leaves none behind;
// when the replacement is refused it writes the same bytes in place.
#include <gtest/gtest.h>

#include "store/rclist_manager.h"
#include "store/store_format.h"
#include "store/store_writer.h"
#include "tests/support/manager_test.h"

namespace velmora::test_support {
namespace {

using store::rclist_manager;

// Counts the replacements asked for (tests run one at a time per process).
int replace_calls = 0;
platform::replace_result refuse_and_count(const std::string& source, const std::string&) {
  ++replace_calls;
  EXPECT_TRUE(fs::exists(source)) << "the temporary file exists while it is being moved";
  return platform::replace_result::refused;
}
platform::replace_result refuse_once(const std::string& source, const std::string& target) {
  return ++replace_calls > 1 ? platform::replace_file(source, target)
                             : platform::replace_result::refused;
}

class ManagerCrashSafe : public manager_test {
 protected:
  void fill(rclist_manager& m, int count) {
    for (int i = 0; i < count; ++i)
      m.add_item(platform::no_file_size, make_id(static_cast<std::uint32_t>(i)),
                 make_id(static_cast<std::uint32_t>(i), 0x77), static_cast<std::uint8_t>(i),
                 "some/path/" + std::to_string(i));
  }
};

TEST_F(ManagerCrashSafe, SaveLeavesOnlyTheStoreFile) {
  rclist_manager manager;
  manager.load();
  for (int round = 0; round < 3; ++round) {
    fill(manager, 50 * (round + 1));
    manager.save();
    EXPECT_EQ(entry_names(system_dir_), std::vector<std::string>{"cid_store.dat"});
    EXPECT_EQ(read_bytes(system_store()), store::encode_store(manager.records()));
  }
}

TEST_F(ManagerCrashSafe, LargeListIsWrittenInPiecesAsTheEncodedImage) {
  rclist_manager manager;
  fill(manager, 4000);  // several hundred kilobytes: many pieces
  manager.add_item(1, make_id(90000), make_id(90001), 1, std::string(259, 'L'));
  manager.save();
  const std::vector<std::uint8_t> bytes = read_bytes(system_store());
  EXPECT_GT(bytes.size(), 256u * 1024);
  EXPECT_EQ(bytes, store::encode_store(manager.records()));
}

TEST_F(ManagerCrashSafe, RefusedReplaceFailsTheSaveAndLeavesTheStoreAsItWas) {
  rclist_manager manager;
  fill(manager, 40);
  manager.save();
  const std::vector<std::uint8_t> before = read_bytes(system_store());

  replace_calls = 0;
  manager.set_replace_step_for_test(&refuse_and_count);
  manager.add_item(1, make_id(999), make_id(998), 0, "unsaved");
  manager.save();
  EXPECT_EQ(replace_calls, store::replace_tries);
  EXPECT_TRUE(manager.dirty()) << "nothing was written: the next save tries again";
  EXPECT_EQ(read_bytes(system_store()), before) << "no rewrite in place behind the refusal";
  EXPECT_EQ(entry_names(system_dir_), std::vector<std::string>{"cid_store.dat"});
}

TEST_F(ManagerCrashSafe, ReplaceThatSucceedsOnRetryNeedsNoFallback) {
  rclist_manager manager;
  replace_calls = 0;
  manager.set_replace_step_for_test(&refuse_once);
  fill(manager, 5);
  manager.save();
  EXPECT_EQ(replace_calls, 2);
  EXPECT_FALSE(manager.dirty());
  EXPECT_EQ(read_bytes(system_store()), store::encode_store(manager.records()));
  EXPECT_EQ(entry_names(system_dir_), std::vector<std::string>{"cid_store.dat"});
}

TEST_F(ManagerCrashSafe, RefusedReplaceAndUnwritableStoreKeepDirtyAndLeaveNoTemporary) {
  rclist_manager manager;
  manager.set_replace_step_for_test(&refuse_and_count);
  fill(manager, 3);
  fs::remove(system_store());
  fs::create_directory(system_store());
  manager.save();
  EXPECT_TRUE(manager.dirty());
  EXPECT_EQ(entry_names(system_dir_), std::vector<std::string>{"cid_store.dat"});
}

TEST_F(ManagerCrashSafe, LeftoversOfThisProcessIdAreSweptAndNeverReused) {
  // A process that died long ago with this process's id left temporary
  // files; nothing of this process writes them.
  const std::string prefix = native(system_store()) + "." + std::to_string(platform::process_id());
  write_bytes(prefix + ".0.tmp", {1, 2, 3});
  write_bytes(prefix + ".00000000000000a1.tmp", {1, 2, 3});
  write_bytes(native(system_store()) + ".other.tmp", {4});  // not a saver's name: left alone
  rclist_manager manager;
  fill(manager, 2);
  manager.save();
  EXPECT_FALSE(manager.dirty());
  EXPECT_EQ(read_bytes(system_store()), store::encode_store(manager.records()));
  EXPECT_EQ(entry_names(system_dir_),
            (std::vector<std::string>{"cid_store.dat", "cid_store.dat.other.tmp"}));

  // A manager looks for them once: a later save leaves what appeared since,
  // the first save of the next manager removes it.
  const std::string later = prefix + ".00000000000000b2.tmp";
  write_bytes(later, {5});
  fill(manager, 3);
  manager.save();
  EXPECT_FALSE(manager.dirty());
  EXPECT_TRUE(fs::exists(later));
  rclist_manager next;
  next.load_without_file_check();
  fill(next, 4);
  next.save();
  EXPECT_FALSE(next.dirty());
  EXPECT_FALSE(fs::exists(later));
}

TEST_F(ManagerCrashSafe, AnInPlaceRewriteThatFailsHalfwayKeepsTheListForTheNextSave) {
  rclist_manager manager;
  manager.lock();
  fill(manager, 40);
  manager.save();
  manager.unlock();

  in_place_saves in_place(seam_);
  file_faults& faults = in_place.faults();
  // The third write of the store fails: two pieces of the new list are on
  // the disk by then, under the old header.
  int writes = 0;
  faults.on_operation([&](const file_event& e) {
    if (e.op == platform::file_op::write && e.path == native(system_store()) && ++writes == 2)
      faults.fail_nth(1, platform::file_fault::io_error);
  });
  manager.lock();
  fill(manager, 4000);  // several pieces
  manager.save();
  ASSERT_TRUE(manager.dirty());
  ASSERT_GE(writes, 2);
  manager.unlock();
  faults.reset();

  manager.lock();
  EXPECT_EQ(manager.records().size(), 4000u) << "the list is kept, not the broken file";
  manager.save();
  manager.unlock();
  EXPECT_FALSE(manager.dirty());
  EXPECT_EQ(read_bytes(system_store()), store::encode_store(manager.records()));
}

}  // namespace
}  // namespace velmora::test_support
