// A store too large for the memory at hand: the load fails cleanly, as one
// that could not be read, and the process stays alive; nothing is written
// over the store, and a later load with memory to spare reads it whole. The
// budget is this program's own operator new (failing_new.h); the 32-bit
// Windows build also uses up its address space for real, where the first
// exception of a process once aborted it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "store/rclist_manager.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/failing_new.h"
#include "tests/support/manager_test.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora::test_support {
namespace {

using store::load_outcome;
using store::rclist_manager;

// Allocations fail once they add up to more than the budget.
std::atomic<std::size_t> spent{0};
std::size_t budget_bytes = 0;

bool over_budget(std::size_t size) noexcept {
  return spent.fetch_add(size, std::memory_order_relaxed) + size > budget_bytes;
}

// Arms the budget for its lifetime.
class allocation_budget {
 public:
  explicit allocation_budget(std::size_t bytes) : failure_(armed_with(bytes)) {}

 private:
  static allocation_rule armed_with(std::size_t bytes) noexcept {
    budget_bytes = bytes;
    spent = 0;
    return &over_budget;
  }
  failing_new failure_;
};

void save_records(std::uint32_t count, std::size_t path_length = 40) {
  rclist_manager writer;
  writer.lock();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string path = "some/longer/path/to/a/file/" + std::to_string(i);
    path.resize(path_length, 'p');
    writer.add_item(platform::no_file_size, make_id(i), make_id(i, 0x55), 0, std::move(path));
  }
  writer.save();
  writer.unlock();
}

class ManagerMemory : public manager_test {};

TEST_F(ManagerMemory, ALoadThatRunsOutOfMemoryLeavesTheStoreUnreadAndWhole) {
  save_records(3000);
  const std::vector<std::uint8_t> stored = read_bytes(system_store());
  rclist_manager manager;
  {
    // Room for the read's piece of the body, not for the list.
    const allocation_budget budget(256 * 1024);
    EXPECT_NO_THROW(manager.load());
  }
  EXPECT_EQ(manager.last_load(), load_outcome::unreadable) << "never damaged";
  EXPECT_TRUE(manager.records().empty());
  manager.add_item(platform::no_file_size, make_id(9000), make_id(9000, 0x55), 0, "after");
  manager.save();
  EXPECT_TRUE(manager.dirty());
  EXPECT_EQ(read_bytes(system_store()), stored) << "3000 records stay, never the one alone";
  EXPECT_FALSE(fs::exists(system_dir_ / "cid_store.dat.damaged"));

  manager.lock();
  EXPECT_EQ(manager.records().size(), 3000u);
  manager.unlock();
}

#if defined(_WIN32) && !defined(_WIN64)
// args: seam root, mutex suffix. Takes up the address space, then loads a
// store that does not fit in what is left; exit 0 when the load failed
// cleanly as unreadable. (Were the process's first exception the load's
// bad_alloc, the unwinder would find no memory for its tables and abort.)
VELMORA_CHILD_ROLE(load_without_address_space) {
  if (args.size() != 2) return 2;
  seam_scope seam(args[0], args[1]);
  rclist_manager manager;
  // The heap grows by a few megabytes, which it keeps once they are freed;
  // then every piece of address space outside it is taken. What the load
  // sets aside first fits in the heap, the paths do not: the allocation that
  // fails is a small one, with nothing left anywhere.
  constexpr std::size_t heap_bytes = 512 * 1024;
  std::vector<void*> blocks;
  blocks.reserve(heap_bytes / 4096);
  for (std::size_t i = 0; i < heap_bytes / 4096; ++i) blocks.push_back(std::malloc(4096 - 64));
  for (void* block : blocks) std::free(block);
  for (SIZE_T chunk = SIZE_T{256} << 20; chunk >= (SIZE_T{64} << 10);) {
    if (::VirtualAlloc(nullptr, chunk, MEM_RESERVE, PAGE_NOACCESS) == nullptr) chunk /= 2;
  }
  manager.load();
  return manager.last_load() == load_outcome::unreadable && manager.records().empty() ? 0 : 4;
}

TEST_F(ManagerMemory, ALoadWithoutAddressSpaceLeftFailsCleanlyIn32Bits) {
  save_records(10000, 100);
  child_process child = child_process::start_role("load_without_address_space", scope_.child_arguments());
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(child.wait(), 0) << "3 is an abort: the process did not stay alive";
}
#endif

}  // namespace
}  // namespace velmora::test_support
