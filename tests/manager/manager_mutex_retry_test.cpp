// A store manager that could not create or open its named mutex at its
// construction, for a reason that passes (the seam fails the creation): the
// next bracket has it and serialises against another process; while every
// creation fails, brackets go on through the in-process stand-in, asking
// once each and leaving nothing open; a move to the executable's directory
// ends the asking.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/rclist_manager.h"
#include "store/store_location.h"
#include "tests/support/child_process.h"
#include "tests/support/manager_test.h"
#include "tests/support/mutex_faults.h"
#include "tests/support/open_handles.h"

namespace velmora::test_support {
namespace {

using store::rclist_manager;

// How another process finds the store's named mutex (exit codes).
constexpr int mutex_free = 0;
constexpr int mutex_taken = 1;
constexpr int mutex_unopened = 10;

// args: seam root, mutex suffix. Tries to take the store's mutex without
// waiting, and gives it back.
VELMORA_CHILD_ROLE(try_store_mutex) {
  if (args.size() != 2) return 2;
  seam_scope seam(args[0], args[1]);
  platform::named_mutex mutex =
      platform::named_mutex::create_or_open(store::store_mutex_name, false);
  if (!mutex.valid()) return mutex_unopened;
  if (mutex.try_wait() == platform::named_mutex::wait_result::failed) return mutex_taken;
  mutex.release();
  return mutex_free;
}

class ManagerMutexRetry : public manager_test {
 protected:
  int another_process_finds_the_mutex() {
    child_process child = child_process::start_role("try_store_mutex", scope_.child_arguments());
    if (!child.valid()) return -1;
    return child.wait();
  }

  // One bracket that adds a record and saves it.
  void add_in_a_bracket(rclist_manager& manager, std::uint32_t n) {
    manager.lock();
    EXPECT_TRUE(manager.add_item(platform::no_file_size, make_id(n), make_id(n, 0x55), 0,
                                 "record " + std::to_string(n)));
    manager.save();
    EXPECT_FALSE(manager.dirty());
    manager.unlock();
  }

  mutex_faults faults_{seam_};
};

TEST_F(ManagerMutexRetry, TheNextBracketHasTheMutexAndKeepsAnotherProcessOut) {
  faults_.fail_next(1);
  rclist_manager manager;
  ASSERT_EQ(manager.store_path(), native(system_store()));
  EXPECT_FALSE(manager.uses_named_mutex());
  rclist_manager::place_report place = manager.describe_place();
  EXPECT_TRUE(place.in_system_directory);
  EXPECT_FALSE(place.serialised);
  EXPECT_FALSE(place.why_no_mutex.empty());
  EXPECT_EQ(manager.why_no_mutex(), place.why_no_mutex);

  manager.lock();
  EXPECT_TRUE(manager.uses_named_mutex());
  EXPECT_EQ(another_process_finds_the_mutex(), mutex_taken);
  place = manager.describe_place();
  EXPECT_TRUE(place.in_system_directory);
  EXPECT_TRUE(place.serialised);
  EXPECT_EQ(place.why_no_mutex, "");
  EXPECT_EQ(manager.why_no_mutex(), "");
  EXPECT_TRUE(manager.add_item(platform::no_file_size, make_id(1), make_id(2), 0, "a record"));
  manager.save();
  manager.unlock();
  EXPECT_EQ(another_process_finds_the_mutex(), mutex_free);

  const int asked = faults_.calls();
  manager.lock();
  EXPECT_EQ(another_process_finds_the_mutex(), mutex_taken);
  manager.unlock();
  EXPECT_EQ(faults_.calls(), asked) << "asked for again although it is there";
  EXPECT_EQ(manager.records().size(), 1u);
}

TEST_F(ManagerMutexRetry, WhileEveryCreationFailsBracketsGoOnAndLeaveNothingOpen) {
  faults_.fail_next(mutex_faults::always);
  rclist_manager manager;
  ASSERT_EQ(manager.store_path(), native(system_store()));
  constexpr std::uint32_t warm_up = 5;
  constexpr std::uint32_t brackets = 100;
  for (std::uint32_t n = 0; n < warm_up; ++n) add_in_a_bracket(manager, n);
  const std::size_t handles = open_handles();
  const std::size_t heap = heap_bytes_in_use();
  const int asked = faults_.calls();
  // Brackets that reload and save the same list, so that what the heap
  // holds after them is what the failed creations kept.
  for (std::uint32_t n = 0; n < brackets; ++n) {
    manager.lock();
    EXPECT_TRUE(manager.remove_by_primary_id(make_id(0)));
    manager.save();
    manager.unlock();
    add_in_a_bracket(manager, 0);
  }
  EXPECT_EQ(faults_.calls(), asked + 2 * static_cast<int>(brackets)) << "one creation a bracket";
  EXPECT_EQ(open_handles(), handles) << "handles or descriptors left by failed creations";
  EXPECT_LE(heap_bytes_in_use(), heap + 1024) << "heap kept by failed creations";
  EXPECT_FALSE(manager.uses_named_mutex());
  EXPECT_FALSE(manager.describe_place().why_no_mutex.empty());
  EXPECT_EQ(manager.records().size(), static_cast<std::size_t>(warm_up));

  // The failure passes: the next bracket has the mutex.
  faults_.fail_next(0);
  manager.lock();
  EXPECT_TRUE(manager.uses_named_mutex());
  EXPECT_EQ(another_process_finds_the_mutex(), mutex_taken);
  manager.unlock();
}

TEST_F(ManagerMutexRetry, AMoveToTheExecutablesDirectoryEndsTheAsking) {
  faults_.fail_next(mutex_faults::always);
  rclist_manager manager;
  ASSERT_EQ(manager.store_path(), native(system_store()));
  manager.lock();
  ASSERT_TRUE(manager.add_item(platform::no_file_size, make_id(1), make_id(2), 0, "a record"));
  // Another process of a later release writes its own format meanwhile.
  write_bytes(system_store(), header_with_version(257));
  manager.save();
  faults_.fail_next(0);
  manager.unlock();
  ASSERT_EQ(manager.store_path(), native(exe_store()));
  const int asked = faults_.calls();
  manager.lock();
  manager.unlock();
  EXPECT_EQ(faults_.calls(), asked);
  EXPECT_FALSE(manager.uses_named_mutex());
  EXPECT_EQ(manager.describe_place().why_no_mutex, "") << "the executable's directory has none";
}

}  // namespace
}  // namespace velmora::test_support
