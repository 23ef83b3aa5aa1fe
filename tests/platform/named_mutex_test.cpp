// The named mutex within one process: counting, ownership by thread,
// abandonment by a thread that ends, and handles that share one object; and
// the local mutex, which has the same semantics without a name.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/platform.h"
#include "tests/support/open_handles.h"
#include "tests/support/seam_scope.h"

namespace velmora::platform {
namespace {

using wait_result = named_mutex::wait_result;
using test_support::seam_scope;

constexpr char mutex_name[] = "velmora_platform_test_mutex";

// Long enough that a waiter which could get the mutex would have got it; a
// correct mutex never makes these tests fail, whatever the machine's speed.
constexpr auto settle_time = std::chrono::milliseconds(100);

// A thread that waits for `mutex`, tells what the wait gave, then holds it
// until told to release.
class waiter {
 public:
  explicit waiter(named_mutex& mutex)
      : result_future_(result_.get_future()), thread_([this, &mutex] {
          result_.set_value(mutex.wait());
          release_.get_future().wait();
          released_ = mutex.release();
        }) {}
  ~waiter() { finish(); }
  bool got_it_within(std::chrono::milliseconds time) {
    return result_future_.wait_for(time) == std::future_status::ready;
  }
  wait_result result() { return result_future_.get(); }
  bool finish() {
    if (thread_.joinable()) {
      release_.set_value();
      thread_.join();
    }
    return released_;
  }

 private:
  std::promise<wait_result> result_;
  std::promise<void> release_;
  bool released_ = false;
  std::future<wait_result> result_future_;
  std::thread thread_;
};

class NamedMutexTest : public testing::Test {
 protected:
  seam_scope seam_;
};

TEST_F(NamedMutexTest, InvalidHandleFailsEveryOperation) {
  named_mutex none;
  EXPECT_FALSE(none.valid());
  EXPECT_EQ(none.wait(), wait_result::failed);
  EXPECT_FALSE(none.release());
  none.close();
  EXPECT_FALSE(named_mutex::create_or_open(nullptr, false).valid());
}

TEST_F(NamedMutexTest, OwnershipIsCountedPerThread) {
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  EXPECT_FALSE(mutex.release()) << "nobody owns a new mutex that was not asked for";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mutex.wait(), wait_result::acquired);
  EXPECT_TRUE(mutex.release());
  EXPECT_TRUE(mutex.release());

  waiter other(mutex);
  EXPECT_FALSE(other.got_it_within(settle_time)) << "one count is still owned";
  EXPECT_TRUE(mutex.release());
  EXPECT_EQ(other.result(), wait_result::acquired);
  EXPECT_FALSE(mutex.release()) << "the count is used up";
  EXPECT_TRUE(other.finish());
}

TEST_F(NamedMutexTest, ReleaseByAnotherThreadChangesNothing) {
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  ASSERT_EQ(mutex.wait(), wait_result::acquired);

  bool foreign_release = true;
  std::thread([&] { foreign_release = mutex.release(); }).join();
  EXPECT_FALSE(foreign_release);

  waiter other(mutex);
  EXPECT_FALSE(other.got_it_within(settle_time)) << "still owned by this thread";
  EXPECT_TRUE(mutex.release());
  EXPECT_EQ(other.result(), wait_result::acquired);
  EXPECT_TRUE(other.finish());
}

TEST_F(NamedMutexTest, ThreadThatEndsOwningAbandonsItOnce) {
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  wait_result first = wait_result::failed;
  std::thread([&] {
    first = mutex.wait();
    first = mutex.wait() == wait_result::acquired ? first : wait_result::failed;
  }).join();
  ASSERT_EQ(first, wait_result::acquired);

  EXPECT_EQ(mutex.wait(), wait_result::abandoned);
  EXPECT_TRUE(mutex.release()) << "the new owner holds one count, not the dead thread's two";
  EXPECT_FALSE(mutex.release());
  EXPECT_EQ(mutex.wait(), wait_result::acquired) << "abandonment is reported once";
  EXPECT_TRUE(mutex.release());
}

TEST_F(NamedMutexTest, HandlesToOneNameShareOneMutex) {
  named_mutex first = named_mutex::create_or_open(mutex_name, false);
  named_mutex second = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(first.valid());
  ASSERT_TRUE(second.valid());
  ASSERT_EQ(first.wait(), wait_result::acquired);
  EXPECT_EQ(second.wait(), wait_result::acquired) << "the same owner counts up";
  EXPECT_TRUE(second.release());

  waiter other(second);
  EXPECT_FALSE(other.got_it_within(settle_time));
  EXPECT_TRUE(first.release());
  EXPECT_EQ(other.result(), wait_result::acquired);
  EXPECT_TRUE(other.finish());
}

TEST_F(NamedMutexTest, OtherNamesAreOtherMutexes) {
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  named_mutex other_name = named_mutex::create_or_open("velmora_platform_test_other", false);
  ASSERT_EQ(mutex.wait(), wait_result::acquired);
  waiter other(other_name);
  EXPECT_EQ(other.result(), wait_result::acquired);
  EXPECT_TRUE(other.finish());

  // Another seam's suffix makes another mutex of the same name.
  named_mutex same_name_other_suffix;
  {
    seam_scope inner;
    same_name_other_suffix = named_mutex::create_or_open(mutex_name, false);
  }
  waiter third(same_name_other_suffix);
  EXPECT_EQ(third.result(), wait_result::acquired);
  EXPECT_TRUE(third.finish());
  EXPECT_TRUE(mutex.release());
}

TEST_F(NamedMutexTest, InitialOwnershipOnlyForTheCreatingCall) {
  named_mutex creator = named_mutex::create_or_open(mutex_name, true);
  ASSERT_TRUE(creator.valid());
  std::atomic<bool> opener_owned{true};
  std::thread([&] {
    named_mutex opener = named_mutex::create_or_open(mutex_name, true);
    opener_owned = !opener.valid() || opener.release();
  }).join();
  EXPECT_FALSE(opener_owned);
  EXPECT_TRUE(creator.release());
  EXPECT_FALSE(creator.release());
}

TEST_F(NamedMutexTest, MovedHandleKeepsTheOwnership) {
  named_mutex original = named_mutex::create_or_open(mutex_name, false);
  ASSERT_EQ(original.wait(), wait_result::acquired);
  named_mutex moved = std::move(original);
  EXPECT_FALSE(original.valid());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_TRUE(moved.release());
}

TEST_F(NamedMutexTest, ClosingEveryHandleWhileOwnedKeepsOthersOutUntilTheThreadEnds) {
  named_mutex watcher = named_mutex::create_or_open(mutex_name, false);
  std::promise<void> closed;
  std::promise<void> end;
  std::thread owner([&] {
    named_mutex own = named_mutex::create_or_open(mutex_name, false);
    own.wait();
    own.close();
    closed.set_value();
    end.get_future().wait();
  });
  closed.get_future().wait();
  waiter other(watcher);
  EXPECT_FALSE(other.got_it_within(settle_time));
  end.set_value();
  owner.join();
  EXPECT_EQ(other.result(), wait_result::abandoned);
  EXPECT_TRUE(other.finish());
}

// Without waiting: a mutex that another thread owns is not taken; a free one
// or one of the caller's own is, counted as a wait would.
void expect_try_wait_takes_only_a_free_or_own_mutex(named_mutex& mutex) {
  waiter other(mutex);
  ASSERT_EQ(other.result(), wait_result::acquired);
  EXPECT_EQ(mutex.try_wait(), wait_result::failed) << "another thread owns it";
  EXPECT_FALSE(mutex.release());
  EXPECT_TRUE(other.finish());
  EXPECT_EQ(mutex.try_wait(), wait_result::acquired);
  EXPECT_EQ(mutex.try_wait(), wait_result::acquired);
  EXPECT_TRUE(mutex.release());
  EXPECT_TRUE(mutex.release());
  EXPECT_FALSE(mutex.release());
}

TEST_F(NamedMutexTest, TryWaitTakesOnlyAFreeOrOwnMutex) {
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  expect_try_wait_takes_only_a_free_or_own_mutex(mutex);
  EXPECT_EQ(named_mutex().try_wait(), wait_result::failed);
}

// ---------------------------------------------------------------------------
// The local mutex.

TEST(LocalMutex, TryWaitTakesOnlyAFreeOrOwnMutex) {
  named_mutex mutex = named_mutex::create_local();
  ASSERT_TRUE(mutex.valid());
  expect_try_wait_takes_only_a_free_or_own_mutex(mutex);
}

TEST(LocalMutex, CountsPerThreadAndOnlyTheOwnerGivesBack) {
  named_mutex mutex = named_mutex::create_local();
  ASSERT_TRUE(mutex.valid());
  EXPECT_FALSE(mutex.release()) << "nobody owns it";
  EXPECT_EQ(mutex.wait(), wait_result::acquired);
  EXPECT_EQ(mutex.wait(), wait_result::acquired);
  EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.release(); }).get())
      << "a release by another thread changes nothing";
  waiter other(mutex);
  EXPECT_TRUE(mutex.release());
  EXPECT_FALSE(other.got_it_within(settle_time)) << "one count is still owned";
  EXPECT_TRUE(mutex.release());
  EXPECT_EQ(other.result(), wait_result::acquired);
  EXPECT_TRUE(other.finish());
  EXPECT_FALSE(mutex.release());
}

TEST(LocalMutex, EachIsAMutexOfItsOwn) {
  named_mutex first = named_mutex::create_local();
  named_mutex second = named_mutex::create_local();
  ASSERT_EQ(first.wait(), wait_result::acquired);
  waiter other(second);
  EXPECT_EQ(other.result(), wait_result::acquired);
  EXPECT_TRUE(other.finish());
  EXPECT_TRUE(first.release());
}

// The next waiter gets the bracket of a thread that ended inside it, at
// once, whether it was waiting already or comes later; it is told so once.
TEST(LocalMutex, AThreadThatEndsOwningHandsItToTheWaiterAsAbandoned) {
  named_mutex mutex = named_mutex::create_local();
  std::promise<void> owning;
  std::promise<void> end;
  std::thread owner([&] {
    mutex.wait();
    mutex.wait();
    owning.set_value();
    end.get_future().wait();
  });
  owning.get_future().wait();
  waiter waiting(mutex);
  EXPECT_FALSE(waiting.got_it_within(settle_time));
  end.set_value();
  owner.join();
  ASSERT_TRUE(waiting.got_it_within(std::chrono::seconds(60))) << "the owner's end freed nothing";
  EXPECT_EQ(waiting.result(), wait_result::abandoned);
  EXPECT_TRUE(waiting.finish()) << "the new owner holds one count, not the dead thread's two";

  std::thread([&] { mutex.wait(); }).join();
  EXPECT_EQ(mutex.wait(), wait_result::abandoned);
  EXPECT_TRUE(mutex.release());
  EXPECT_FALSE(mutex.release());
  EXPECT_EQ(mutex.wait(), wait_result::acquired) << "abandonment is reported once";
  EXPECT_TRUE(mutex.release());
}

// Threads that follow one another often get the same id (glibc hands a
// thread's id to the next thread at once): the owner is the thread, not its
// number. Each successor of an ended owner finds the mutex abandoned and
// owns only its own count, whether it has the owner's id or not.
TEST(LocalMutex, AnEndedOwnersIdOwnsNothing) {
  named_mutex mutex = named_mutex::create_local();
  int reused = 0;
  for (int round = 0; round < 20; ++round) {
    std::uint64_t owner_id = 0;
    std::thread([&] {
      owner_id = current_thread_id();
      mutex.wait();
    }).join();
    bool released_unowned = true;
    wait_result waited = wait_result::failed;
    bool released = false;
    bool released_twice = true;
    std::thread([&] {
      reused += current_thread_id() == owner_id ? 1 : 0;
      released_unowned = mutex.release();
      waited = mutex.wait();
      released = mutex.release();
      released_twice = mutex.release();
      mutex.wait();  // and ends owning it, for the next round
    }).join();
    EXPECT_FALSE(released_unowned) << "round " << round;
    EXPECT_EQ(waited, wait_result::abandoned) << "round " << round;
    EXPECT_TRUE(released) << "round " << round;
    EXPECT_FALSE(released_twice) << "round " << round;
  }
  RecordProperty("rounds_with_the_owners_id", reused);
}

TEST(LocalMutex, MakingAndClosingManyLeavesNoHandleOpen) {
  for (int warm_up = 0; warm_up < 10; ++warm_up) {
    named_mutex mutex = named_mutex::create_local();
    mutex.wait();
    mutex.release();
  }
  const std::size_t handles = test_support::open_handles();
  for (int i = 0; i < 2000; ++i) {
    named_mutex mutex = named_mutex::create_local();
    ASSERT_TRUE(mutex.valid());
    ASSERT_EQ(mutex.wait(), wait_result::acquired);
    ASSERT_TRUE(mutex.release());
  }
  EXPECT_EQ(test_support::open_handles(), handles);
}

#ifdef _WIN32
// On Windows every process of another user after the creator has CreateMutexA
// refused (it asks for full access, which the access list grants nobody) and
// uses the open that follows; Wine enforces no access lists, so the seam makes
// the refusal.
TEST_F(NamedMutexTest, ACreateRefusedAccessOpensAHandleThatWaitsAndReleases) {
  named_mutex creator = named_mutex::create_or_open("velmora_refused_create", false);
  ASSERT_TRUE(creator.valid());
  seam_.seam().mutex_create_denied = true;
  named_mutex opener = named_mutex::create_or_open("velmora_refused_create", true);
  seam_.seam().mutex_create_denied = false;
  ASSERT_TRUE(opener.valid()) << "the open after the refused create";
  // Waiting and releasing, nothing more: an open that asked for all access
  // would be refused by every other user's mutex on Windows.
  EXPECT_EQ(opener.granted_access(), static_cast<std::uint32_t>(SYNCHRONIZE | MUTEX_MODIFY_STATE));
  EXPECT_EQ(creator.granted_access(), static_cast<std::uint32_t>(MUTEX_ALL_ACCESS))
      << "the seam reads rights";
  EXPECT_FALSE(opener.release()) << "an opener is given no ownership";
  ASSERT_EQ(opener.wait(), wait_result::acquired);
  waiter other(creator);
  EXPECT_FALSE(other.got_it_within(settle_time)) << "the opener's wait took the mutex";
  EXPECT_TRUE(opener.release());
  ASSERT_TRUE(other.got_it_within(std::chrono::seconds(60))) << "and its release gave it up";
  EXPECT_TRUE(other.finish());
}
#endif

}  // namespace
}  // namespace velmora::platform
