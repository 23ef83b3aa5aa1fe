// The update gate with real threads: counts of a bracket that the store's
// move hands over belong to their owner, a thread that ends inside its
// bracket passes it on to the next thread, with or without the named mutex,
// and a gate left without its named mutex takes it into use once a bracket
// can have it, never letting two threads in at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "store/update_gate.h"
#include "tests/support/mutex_faults.h"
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

// ---------------------------------------------------------------------------
// A gate whose named mutex could not be created at the construction, in the
// system location: the brackets ask for it again.

constexpr char retried_name[] = "velmora_update_gate_retry_test";

platform::named_mutex failing_creation(test_support::mutex_faults& faults) {
  faults.fail_next(1);
  return platform::named_mutex::create_or_open(retried_name, true);
}

// Whether the named mutex is owned: a thread that owns nothing tries to take
// it (and gives it back), so that an owner of this process shows too.
bool named_mutex_taken() {
  return std::async(std::launch::async,
                    [] {
                      platform::named_mutex mutex =
                          platform::named_mutex::create_or_open(retried_name, false);
                      if (mutex.try_wait() == platform::named_mutex::wait_result::failed)
                        return true;
                      mutex.release();
                      return false;
                    })
      .get();
}

class UpdateGateRetry : public ::testing::Test {
 protected:
  UpdateGateRetry() { gate_.end_construction(update_gate::named_mutex_use::keep); }

  test_support::seam_scope seam_;
  test_support::mutex_faults faults_{seam_.seam()};
  update_gate gate_{failing_creation(faults_), retried_name};
};

// What happened before the bracket that can have the mutex.
struct before_case {
  const char* name;
  void (*happen)(update_gate& gate, test_support::mutex_faults& faults);
};
void PrintTo(const before_case& c, std::ostream* os) { *os << c.name; }

void nothing_before(update_gate&, test_support::mutex_faults&) {}

// Each bracket asks, and goes on through the stand-in.
void brackets_whose_asking_failed(update_gate& gate, test_support::mutex_faults& faults) {
  faults.fail_next(3);
  const int asked = faults.calls();
  for (int bracket = 0; bracket < 3; ++bracket) {
    gate.enter();
    gate.leave();
  }
  EXPECT_EQ(faults.calls(), asked + 3);
}

// Its counts of the stand-in end with it: the next thread owns it once, and
// so asks.
void a_thread_that_ended_inside_its_bracket(update_gate& gate, test_support::mutex_faults& faults) {
  faults.fail_next(1);
  std::thread([&gate] {
    gate.enter();
    gate.enter();
  }).join();
}

class UpdateGateRetryAfter : public UpdateGateRetry,
                             public ::testing::WithParamInterface<before_case> {};

TEST_P(UpdateGateRetryAfter, TheNextBracketTakesTheMutexIntoUse) {
  ASSERT_FALSE(gate_.uses_named_mutex());
  GetParam().happen(gate_, faults_);
  ASSERT_FALSE(gate_.uses_named_mutex());
  faults_.fail_next(0);
  const int asked_before = faults_.calls();
  gate_.enter();
  EXPECT_EQ(faults_.calls(), asked_before + 1) << "one creation, by the bracket's beginning";
  EXPECT_TRUE(gate_.uses_named_mutex());
  EXPECT_TRUE(named_mutex_taken()) << "the bracket holds the named mutex";
  gate_.enter();
  gate_.leave();
  EXPECT_TRUE(named_mutex_taken()) << "the outer count still holds it";
  gate_.leave();
  EXPECT_FALSE(named_mutex_taken());
  // Used from now on as if it had been there from the start: asked for no
  // more, and a move gives it up.
  const int asked_after = faults_.calls();
  gate_.enter();
  EXPECT_TRUE(named_mutex_taken());
  gate_.stop_using_named_mutex();
  gate_.leave();
  EXPECT_FALSE(named_mutex_taken());
  EXPECT_FALSE(gate_.uses_named_mutex());
  EXPECT_EQ(faults_.calls(), asked_after + 2) << "only the probes created";
}

INSTANTIATE_TEST_SUITE_P(Before, UpdateGateRetryAfter,
                         ::testing::Values(before_case{"nothing", &nothing_before},
                                           before_case{"brackets_whose_asking_failed",
                                                       &brackets_whose_asking_failed},
                                           before_case{"a_thread_that_ended_inside_its_bracket",
                                                       &a_thread_that_ended_inside_its_bracket}),
                         [](const auto& test) { return std::string(test.param.name); });

// A thread inside through the stand-in when the mutex could be had keeps
// its counts of the stand-in: nobody gets in until it gave back the last,
// and the thread that then begins a bracket takes the mutex into use.
TEST_F(UpdateGateRetry, CountsOfTheStandInStayTheOwnersUntilItsLastLeave) {
  std::promise<void> entered;
  std::promise<void> go_on;
  std::atomic<int> leaves_done{0};
  std::atomic<int> leaves_done_when_other_got_in{-1};
  std::thread owner([&] {
    faults_.fail_next(1);
    gate_.enter();  // asks, in vain
    gate_.enter();
    faults_.fail_next(0);
    gate_.enter();  // owns the stand-in already: asks nothing
    entered.set_value();
    go_on.get_future().wait();
    for (int count = 0; count < 3; ++count) {
      std::this_thread::sleep_for(settle_time);
      ++leaves_done;
      gate_.leave();
    }
  });
  entered.get_future().wait();
  const int asked = faults_.calls();
  EXPECT_FALSE(gate_.uses_named_mutex());
  auto other = std::async(std::launch::async, [&] {
    gate_.enter();
    leaves_done_when_other_got_in = leaves_done.load();
    const bool taken = named_mutex_taken();
    gate_.leave();
    return taken;
  });
  go_on.set_value();
  ASSERT_EQ(other.wait_for(patience), std::future_status::ready);
  owner.join();
  EXPECT_EQ(leaves_done_when_other_got_in, 3) << "another thread got in before the last count";
  EXPECT_TRUE(other.get()) << "the next bracket holds the named mutex";
  EXPECT_TRUE(gate_.uses_named_mutex());
  EXPECT_EQ(faults_.calls(), asked + 2) << "the next bracket's creation, and the probe";
}

// The mutex is had while another thread waits for the stand-in: the handle
// is kept, and comes into use when nobody is inside through the stand-in
// nor waits for it; it is not created again.
TEST_F(UpdateGateRetry, AMutexHadWhileAnotherThreadWaitsComesIntoUseWhenNoneDoes) {
  faults_.fail_next(0);
  std::promise<void> may_leave;
  std::shared_future<void> leave_signal = may_leave.get_future().share();
  std::atomic<bool> waiter_inside{false};
  std::future<bool> waiter;
  bool first_call = true;
  faults_.on_call([&] {
    if (!first_call) return;
    first_call = false;
    waiter = std::async(std::launch::async, [&, leave_signal] {
      gate_.enter();
      waiter_inside = true;
      const bool taken = named_mutex_taken();
      leave_signal.wait();
      gate_.leave();
      return taken;
    });
    std::this_thread::sleep_for(settle_time);  // the waiter waits for the stand-in now
  });
  gate_.enter();
  const int asked = faults_.calls();
  EXPECT_FALSE(gate_.uses_named_mutex()) << "the waiter would get the stand-in beside its owner";
  std::this_thread::sleep_for(settle_time);
  EXPECT_FALSE(waiter_inside);
  gate_.leave();
  may_leave.set_value();
  ASSERT_EQ(waiter.wait_for(patience), std::future_status::ready);
  EXPECT_TRUE(waiter.get()) << "the waiter's bracket holds the named mutex";
  EXPECT_TRUE(gate_.uses_named_mutex());
  EXPECT_EQ(faults_.calls(), asked + 1) << "only the probe created";
}

// Threads that keep beginning brackets, some nested, while the creation
// fails and once it no longer does: one thread inside at a time, and the
// mutex comes into use.
TEST_F(UpdateGateRetry, ThreadsNeverShareTheBracketWhileTheMutexComes) {
  constexpr int thread_count = 4;
  constexpr int brackets_with_the_mutex = 100;
  faults_.fail_next(test_support::mutex_faults::always);
  std::atomic<int> inside{0};
  std::atomic<bool> shared{false};
  long unguarded = 0;  // only ever changed inside a bracket
  long brackets = 0;   // the same
  std::atomic<bool> stop{false};
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      std::minstd_rand pause(static_cast<unsigned>(t) + 1);
      int with_the_mutex = 0;
      for (int round = 0; with_the_mutex < brackets_with_the_mutex && !stop; ++round) {
        const bool nested = round % 3 == 0;
        gate_.enter();
        if (nested) gate_.enter();
        if (++inside != 1) shared = true;
        ++unguarded;
        ++brackets;
        if (gate_.uses_named_mutex()) ++with_the_mutex;
        --inside;
        if (nested) gate_.leave();
        gate_.leave();
        std::this_thread::sleep_for(std::chrono::microseconds(pause() % 200));
        if (std::chrono::steady_clock::now() > deadline) stop = true;
      }
    });
  }
  std::this_thread::sleep_for(settle_time);
  faults_.fail_next(0);
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(shared) << "two threads were inside at once";
  EXPECT_FALSE(stop) << "the mutex never came into use";
  EXPECT_TRUE(gate_.uses_named_mutex());
  EXPECT_EQ(unguarded, brackets);
  EXPECT_FALSE(named_mutex_taken()) << "every count was given back";
}

INSTANTIATE_TEST_SUITE_P(Locations, UpdateGate,
                         ::testing::Values(location::system, location::executable),
                         [](const auto& test) {
                           return std::string(test.param == location::system ? "System"
                                                                             : "Executable");
                         });

}  // namespace
}  // namespace velmora::store
