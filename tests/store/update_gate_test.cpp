// The update gate with real threads: counts of a bracket that the store's
// move hands over belong to their owner, and a thread that ends inside its
// bracket passes it on to the next thread, with or without the named mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "store/update_gate.h"
#include "tests/support/seam_scope.h"

namespace velmora::store {
namespace {

// Long enough for a thread that could enter to have entered; a correct gate
// never makes these tests fail, whatever the machine's speed.
constexpr auto settle_time = std::chrono::milliseconds(100);
// What a thread that must get in is given, on a machine under any load.
constexpr auto patience = std::chrono::seconds(60);

// A gate over a fresh named mutex in use (the system location), or over none
// (the executable location).
enum class location { system, executable };

platform::named_mutex fresh_mutex(location where) {
  if (where == location::executable) return {};
  return platform::named_mutex::create_or_open("velmora_update_gate_test", true);
}

void PrintTo(location where, std::ostream* os) {
  *os << (where == location::system ? "system" : "executable");
}

// A gate as the store manager leaves it after its construction.
class gate_test {
 protected:
  explicit gate_test(location where) : gate_(fresh_mutex(where)) {
    gate_.end_construction(where == location::system ? update_gate::named_mutex_use::keep
                                                     : update_gate::named_mutex_use::give_up);
  }

  // Another thread that enters and leaves; the caller waits for its future.
  std::future<void> other_enters() {
    return std::async(std::launch::async, [this] {
      gate_.enter();
      gate_.leave();
    });
  }

  test_support::seam_scope seam_;  // before the gate: the mutex's name takes its suffix
  update_gate gate_;
};

class UpdateGate : public gate_test, public ::testing::TestWithParam<location> {
 protected:
  UpdateGate() : gate_test(GetParam()) {}
};

class UpdateGateMove : public gate_test, public ::testing::Test {
 protected:
  UpdateGateMove() : gate_test(location::system) {}
};

TEST_P(UpdateGate, AThreadThatEndsInsideItsBracketPassesItOn) {
  ASSERT_EQ(gate_.uses_named_mutex(), GetParam() == location::system);
  for (int round = 0; round < 5; ++round) {
    // A thread that lives through the round, so that no other thread of it
    // can have its id; it enters once the others are done.
    std::promise<void> others_done;
    auto witness = std::async(std::launch::async, [&] {
      others_done.get_future().wait();
      gate_.enter();
      gate_.leave();
    });
    std::thread([this] {
      gate_.enter();
      gate_.enter();
    }).join();
    // The next thread gets the bracket, and holds only its own count.
    // Successive threads often have one id, which must not make the next one
    // the dead thread's heir.
    auto next = std::async(std::launch::async, [this] {
      gate_.enter();
      gate_.leave();
      gate_.leave();  // one too many: gives back nothing
    });
    ASSERT_EQ(next.wait_for(patience), std::future_status::ready) << "round " << round;
    others_done.set_value();
    ASSERT_EQ(witness.wait_for(patience), std::future_status::ready)
        << "round " << round << ": the bracket stayed closed";
  }
}

// The store moves out of the system location while a thread is inside its
// bracket, by a save on another thread: the owner's counts become counts of
// the stand-in, for the owner alone, and others wait until it gave back all
// of them.
TEST_F(UpdateGateMove, HandedCountsBelongToTheirOwner) {
  ASSERT_TRUE(gate_.uses_named_mutex());
  std::promise<void> entered;
  std::promise<void> moved;
  std::promise<void> checked;
  std::atomic<bool> other_inside{false};
  bool in_before_the_last_count = true;
  std::thread owner([&] {
    gate_.enter();
    gate_.enter();
    entered.set_value();
    moved.get_future().wait();
    gate_.enter();  // a third count, without waiting
    gate_.leave();
    gate_.leave();
    std::this_thread::sleep_for(settle_time);
    in_before_the_last_count = other_inside.load();
    gate_.leave();
    checked.get_future().wait();
    gate_.leave();  // nothing is left to give back
  });
  entered.get_future().wait();
  std::thread([this] { gate_.stop_using_named_mutex(); }).join();
  EXPECT_FALSE(gate_.uses_named_mutex());
  auto other = std::async(std::launch::async, [&] {
    gate_.enter();
    other_inside = true;
    gate_.leave();
  });
  EXPECT_EQ(other.wait_for(settle_time), std::future_status::timeout)
      << "the owner's bracket is still open";
  moved.set_value();
  ASSERT_EQ(other.wait_for(patience), std::future_status::ready);
  checked.set_value();
  owner.join();
  EXPECT_FALSE(in_before_the_last_count) << "another thread got in while the owner held a count";
  auto after = other_enters();
  EXPECT_EQ(after.wait_for(patience), std::future_status::ready);
}

INSTANTIATE_TEST_SUITE_P(Locations, UpdateGate,
                         ::testing::Values(location::system, location::executable),
                         [](const auto& test) {
                           return std::string(test.param == location::system ? "System"
                                                                             : "Executable");
                         });

}  // namespace
}  // namespace velmora::store
