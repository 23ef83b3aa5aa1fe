// Another program holds the freshly saved store open for a moment without
// sharing delete access, as virus scanners, indexers and backup tools do:
// the replace that the next save makes is refused meanwhile. A save waits out
// a hold of a moment; one that outlasts its window of retries fails, leaving
// the store as it was, the list unsaved and nothing beside the store.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "store/rclist_manager.h"
#include "store/store_save.h"
#include "store/store_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/manager_test.h"

namespace velmora::test_support {
namespace {

using store::rclist_manager;

// args: the file, the "holding" signal, how long to hold it (ms). Opens the
// file for reading, sharing reading and writing but not deletion, signals,
// and closes it after that time.
VELMORA_CHILD_ROLE(hold_without_delete_sharing) {
  if (args.size() != 3) return 2;
  HANDLE file = ::CreateFileA(args[0].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 10;
  if (!write_file(args[1], "holding")) return 11;
  ::Sleep(static_cast<DWORD>(std::stoul(args[2])));
  ::CloseHandle(file);
  return 0;
}

struct hold_case {
  const char* name;
  unsigned hold_ms;
  bool saved;  // the save outlasts the hold
};
void PrintTo(const hold_case& c, std::ostream* os) { *os << c.name; }

class ManagerThirdPartyHold : public manager_test,
                              public testing::WithParamInterface<hold_case> {};

TEST_P(ManagerThirdPartyHold, ASaveWaitsOutAMomentAndFailsCleanlyAfterItsWindow) {
  rclist_manager manager;
  manager.load();
  manager.lock();
  for (std::uint32_t n = 0; n < 3; ++n)
    manager.add_item(platform::no_file_size, make_id(n), make_id(n, 1), 0, "held/" + std::to_string(n));
  manager.save();
  ASSERT_FALSE(manager.dirty());
  const std::vector<std::uint8_t> before = read_bytes(system_store());
  manager.add_item(platform::no_file_size, make_id(99), make_id(99, 1), 0, "held/new");

  const std::string signal = native(data_dir() / "holding");
  child_process holder = child_process::start_role(
      "hold_without_delete_sharing",
      {native(system_store()), signal, std::to_string(GetParam().hold_ms)});
  ASSERT_TRUE(holder.valid());
  ASSERT_TRUE(wait_until_exists(signal));
  const auto began = std::chrono::steady_clock::now();
  manager.save();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);

  if (GetParam().saved) {
    EXPECT_FALSE(manager.dirty());
    EXPECT_EQ(read_bytes(system_store()), store::encode_store(manager.records()));
    EXPECT_EQ(holder.wait(), 0);
  } else {
    EXPECT_TRUE(manager.dirty()) << "the next save tries again";
    EXPECT_GE(took.count(), 900) << "the save tried for about a second";
    EXPECT_LT(took.count(), static_cast<long long>(GetParam().hold_ms)) << "and then gave up";
    EXPECT_EQ(read_bytes(system_store()), before);
    EXPECT_EQ(entry_names(system_dir_), std::vector<std::string>{"cid_store.dat"});
    // Once the holder is gone, the next save writes the list.
    ASSERT_TRUE(holder.kill());
    holder.wait();
    manager.save();
    EXPECT_FALSE(manager.dirty());
    EXPECT_EQ(read_bytes(system_store()), store::encode_store(manager.records()));
  }
  EXPECT_EQ(entry_names(system_dir_), std::vector<std::string>{"cid_store.dat"});
  manager.unlock();
}

INSTANTIATE_TEST_SUITE_P(Holds, ManagerThirdPartyHold,
                         testing::Values(hold_case{"a_tenth_of_a_second", 100, true},
                                         hold_case{"five_seconds", 5000, false}),
                         [](const testing::TestParamInfo<hold_case>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace velmora::test_support
