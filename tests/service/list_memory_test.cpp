// A list object lives only with its store manager: when any allocation on the
// way to a new list object fails, the object's own or one of its manager's,
// creation gives E_OUTOFMEMORY and leaves nothing behind (no object, no
// manager, no module lock), or it gives a whole object with a manager. The
// failures come from this program's own operator new (failing_new.h), one
// allocation at a time; the sanitizers' leak check sees what a failure left
// on the heap.
//
// The test holds a handle of the store's named mutex, as another process's
// would keep it: each manager opens the mutex, and the making of a named
// mutex short of memory is left to the platform's own tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "com/com_object.h"
#include "com/module.h"
#include "platform/platform.h"
#include "service/local_file_list.h"
#include "store/rclist_manager.h"
#include "store/store_location.h"
#include "tests/support/failing_new.h"
#include "tests/support/seam_scope.h"

namespace velmora::service_test {
namespace {

using list_object = com::CComObject<CP2pLocalFileList>;
using store::rclist_manager;

LONG module_locks() { return com::CComModule::instance().GetLockCount(); }

// The allocations of one creation are counted, and the one of number
// `fail_at` (from 0) fails.
std::atomic<std::size_t> counted{0};
std::size_t fail_at = 0;
constexpr std::size_t no_failure = static_cast<std::size_t>(-1);

bool counted_one_fails(std::size_t) noexcept {
  return counted.fetch_add(1, std::memory_order_relaxed) == fail_at;
}

// Creates a list object with allocation `failing` failing; the creation's
// result, and the object when one was made.
HRESULT create(std::size_t failing, list_object*& object) {
  object = nullptr;
  counted = 0;
  fail_at = failing;
  const test_support::failing_new failure(&counted_one_fails);
  return list_object::CreateInstance(&object);
}

TEST(ListMemory, AListObjectWhoseManagerCannotBeMadeIsNotMade) {
  test_support::seam_scope seam;
  const platform::named_mutex held =
      platform::named_mutex::create_or_open(store::store_mutex_name, false);
  ASSERT_TRUE(held.valid());
  const LONG locks = module_locks();
  list_object* object = nullptr;
  // Once without a failure, so that what is made once per process (the
  // mutex registry, the seam's texts) is made, and once more to count.
  ASSERT_EQ(create(no_failure, object), S_OK);
  object->AddRef();
  object->Release();
  ASSERT_EQ(create(no_failure, object), S_OK);
  const std::size_t allocations = counted;
  object->AddRef();
  object->Release();
  ASSERT_GT(allocations, 1u) << "the object and its manager";

  std::size_t refused = 0;
  for (std::size_t failing = 0; failing < allocations; ++failing) {
    SCOPED_TRACE(failing);
    const HRESULT created = create(failing, object);
    if (created == S_OK) {
      ASSERT_NE(object, nullptr);
      EXPECT_NE(rclist_manager::instance(), nullptr);
      EXPECT_EQ(module_locks(), locks + 1);
      object->AddRef();
      object->Release();
    } else {
      EXPECT_EQ(created, E_OUTOFMEMORY);
      EXPECT_EQ(object, nullptr);
      EXPECT_EQ(rclist_manager::instance(), nullptr);
      EXPECT_EQ(module_locks(), locks);
      // Allocation 0 is the object's own; the later ones are its manager's.
      if (failing > 0) ++refused;
    }
    EXPECT_EQ(rclist_manager::instance(), nullptr);
  }
  EXPECT_GT(refused, 0u) << "no failure reached the manager";
  EXPECT_EQ(module_locks(), locks);
}

}  // namespace
}  // namespace velmora::service_test
