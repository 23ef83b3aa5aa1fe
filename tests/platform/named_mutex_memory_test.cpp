// A named mutex whose creation runs out of memory at any of its allocations
// leaves nothing behind: the next creation under the name creates the mutex
// afresh, and so owns it when asked to. The allocations fail through this
// program's own operator new (failing_new.h).
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "platform/platform.h"
#include "tests/support/failing_new.h"
#include "tests/support/seam_scope.h"

namespace velmora::platform {
namespace {

constexpr char mutex_name[] = "velmora_platform_memory_test_mutex";

// The allocations still to pass before one fails, and whether one did.
int allocations_to_pass = 0;
bool allocation_failed = false;

bool fails_when_counted_out(std::size_t) noexcept {
  if (allocation_failed || allocations_to_pass-- > 0) return false;
  allocation_failed = true;
  return true;
}

TEST(NamedMutexMemory, ACreationThatRunsOutOfMemoryLeavesNoMutexBehind) {
  const test_support::seam_scope seam;
  for (int passing = 0;; ++passing) {
    SCOPED_TRACE("allocations that passed before one failed: " + std::to_string(passing));
    allocations_to_pass = passing;
    allocation_failed = false;
    try {
      const test_support::failing_new rule(&fails_when_counted_out);
      std::string why;
      named_mutex mutex = named_mutex::create_or_open(mutex_name, true, &why);
      // A thread that owns a mutex keeps it alive past its handles.
      const bool owned = mutex.valid() && mutex.release();
      if (!allocation_failed) {
        EXPECT_TRUE(owned) << "created, so owned";
      }
    } catch (const std::bad_alloc&) {
      EXPECT_TRUE(allocation_failed);
    }
    if (!allocation_failed) break;  // every allocation of a creation passed
    named_mutex again = named_mutex::create_or_open(mutex_name, true);
    ASSERT_TRUE(again.valid());
    EXPECT_TRUE(again.release()) << "created afresh: nothing of the failed creation holds it";
    ASSERT_LT(passing, 1000) << "a creation makes a bounded number of allocations";
  }
}

}  // namespace
}  // namespace velmora::platform
