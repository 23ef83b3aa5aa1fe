// The Win32 handle owner: what it closes and when, through a policy that
// records its closes, and the last error that a close must not change.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/win32/scoped_handle.h"

namespace velmora::platform::win32 {
namespace {

// Handles are small numbers, 0 owns nothing; every close is recorded and,
// as a failing CloseHandle does, sets the last error.
struct recorded_closes {
  static std::vector<std::uintptr_t>& closed() {
    static std::vector<std::uintptr_t> list;
    return list;
  }
};

struct counting_policy {
  using type = std::uintptr_t;
  static type invalid() noexcept { return 0; }
  static void close(type handle) noexcept {
    recorded_closes::closed().push_back(handle);
    ::SetLastError(ERROR_INVALID_HANDLE);
  }
};
using counted = scoped_handle<counting_policy>;

class ScopedHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { recorded_closes::closed().clear(); }
  static const std::vector<std::uintptr_t>& closed() { return recorded_closes::closed(); }
};

TEST_F(ScopedHandleTest, ClosesOnceWhenItGoes) {
  { counted handle(7); }
  { counted empty; }
  EXPECT_EQ(closed(), std::vector<std::uintptr_t>{7});
}

TEST_F(ScopedHandleTest, ResetAndItsEndKeepTheLastError) {
  counted handle(1);
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  handle.reset(2);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "after reset";
  ::SetLastError(ERROR_SHARING_VIOLATION);
  { counted going = std::move(handle); }
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "after the end";
  EXPECT_EQ(closed(), (std::vector<std::uintptr_t>{1, 2}));
}

TEST_F(ScopedHandleTest, PutClosesWhatIsHeldAndTakesWhatTheCallWrites) {
  counted handle(3);
  std::uintptr_t* slot = handle.put();
  EXPECT_EQ(closed(), std::vector<std::uintptr_t>{3});
  EXPECT_EQ(*slot, 0u) << "an out-parameter that the call leaves alone owns nothing";
  *slot = 4;
  EXPECT_TRUE(handle.valid());
  EXPECT_EQ(handle.get(), 4u);
}

TEST_F(ScopedHandleTest, ReleaseHandsOverWithoutClosing) {
  counted handle(5);
  EXPECT_EQ(handle.release(), 5u);
  EXPECT_FALSE(handle.valid());
  handle.reset();
  EXPECT_TRUE(closed().empty());
}

TEST_F(ScopedHandleTest, MovesTakeOwnershipAndCloseWhatTheTargetHeld) {
  counted first(8);
  counted second(9);
  second = std::move(first);
  EXPECT_EQ(closed(), std::vector<std::uintptr_t>{9});
  EXPECT_FALSE(first.valid()) << "what was moved from owns nothing";
  EXPECT_EQ(second.get(), 8u);
  counted& same = second;
  second = std::move(same);
  EXPECT_EQ(second.get(), 8u) << "a move onto itself keeps the handle";
  EXPECT_EQ(closed().size(), 1u);
}

TEST(ScopedHandlePolicies, EachKindHasItsOwnInvalidValue) {
  EXPECT_EQ(scoped_file_handle().get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(scoped_find_handle().get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(scoped_kernel_handle().get(), nullptr);
  EXPECT_EQ(scoped_registry_key().get(), nullptr);
  EXPECT_FALSE(scoped_file_handle(INVALID_HANDLE_VALUE).valid());
  EXPECT_FALSE(scoped_kernel_handle(nullptr).valid());
}

TEST(ScopedHandlePolicies, RegistryKeyOpensThroughPutAndClosesKeepingTheError) {
  scoped_registry_key key;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, key.put()), ERROR_SUCCESS);
  ASSERT_TRUE(key.valid());
  ::SetLastError(ERROR_PATH_NOT_FOUND);
  key.reset();
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(key.valid());
}

TEST(ScopedHandlePolicies, KernelHandleClosesForReal) {
  HANDLE raw = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), raw, ::GetCurrentProcess(), &duplicate, 0,
                                FALSE, DUPLICATE_SAME_ACCESS));
  { scoped_kernel_handle owner(duplicate); }
  DWORD flags = 0;
  EXPECT_FALSE(::GetHandleInformation(duplicate, &flags)) << "the owner closed its handle";
  EXPECT_TRUE(::GetHandleInformation(raw, &flags)) << "and nothing else";
  ::CloseHandle(raw);
}

}  // namespace
}  // namespace velmora::platform::win32
