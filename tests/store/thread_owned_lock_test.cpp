// The in-process stand-in for the named mutex: owned by a thread, counted,
// given back only by its owner, and handed to a thread that never took it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "store/thread_owned_lock.h"

namespace velmora::store {
namespace {

// Long enough for a thread that could take the lock to have taken it; a
// correct lock never makes these tests fail, whatever the machine's speed.
constexpr auto settle_time = std::chrono::milliseconds(100);

// Whether another thread takes `lock` within the settle time. It waits on
// and gives the lock back once it got it, so the caller may release later.
struct other_thread {
  explicit other_thread(thread_owned_lock& lock)
      : done(std::async(std::launch::async, [&lock] {
          lock.lock();
          return lock.unlock();
        })) {}
  bool got_it() { return done.wait_for(settle_time) == std::future_status::ready; }
  std::future<bool> done;
};

TEST(ThreadOwnedLock, CountsPerThreadAndOnlyTheOwnerGivesBack) {
  thread_owned_lock lock;
  EXPECT_FALSE(lock.unlock()) << "nobody owns it";
  lock.lock();
  lock.lock();
  EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.unlock(); }).get())
      << "a release by another thread changes nothing";
  other_thread other(lock);
  EXPECT_TRUE(lock.unlock());
  EXPECT_FALSE(other.got_it()) << "one count is still owned";
  EXPECT_TRUE(lock.unlock());
  EXPECT_TRUE(other.done.get());
  EXPECT_FALSE(lock.unlock());
}

TEST(ThreadOwnedLock, HandedCountsBelongToTheirNewOwner) {
  thread_owned_lock lock;
  std::promise<void> handed;
  std::promise<void> checked;
  std::atomic<int> given_back{0};
  std::thread owner([&] {
    handed.get_future().wait();
    lock.lock();  // a third count, without waiting
    for (int i = 0; i < 3; ++i) given_back += lock.unlock() ? 1 : 0;
    checked.get_future().wait();
    given_back += lock.unlock() ? 1 : 0;  // nothing is left
  });
  lock.hand_to(owner.get_id(), 2);
  EXPECT_FALSE(lock.unlock()) << "the caller does not own what it handed on";
  other_thread other(lock);
  handed.set_value();
  EXPECT_TRUE(other.done.get());
  checked.set_value();
  owner.join();
  EXPECT_EQ(given_back.load(), 3);
}

}  // namespace
}  // namespace velmora::store
