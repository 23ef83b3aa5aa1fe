// One manager used by several threads of a process at once: update brackets
// serialised in every location with lookups beside them, and a move to the
// executable location while another thread waits for the mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "store/rclist_manager.h"
#include "tests/support/manager_test.h"
#include "tests/support/mutex_faults.h"

namespace velmora::test_support {
namespace {

using store::index_kind;
using store::rclist_item;
using store::rclist_manager;

constexpr int editor_threads = 4;
constexpr int brackets_per_editor = 25;
// Long enough for a thread that was started to be inside its wait; the tests
// hold whatever they check without it, it only decides how much they cover.
constexpr auto settle_time = std::chrono::milliseconds(100);

std::uint32_t record_number(int editor, int bracket) {
  return static_cast<std::uint32_t>(editor * 1000 + bracket);
}

// system_late_mutex: the system location, whose mutex the manager's
// construction fails to create; its first bracket has it.
enum class location { system, system_late_mutex, executable };

const char* name_of(location where) {
  switch (where) {
    case location::system: return "System";
    case location::system_late_mutex: return "SystemLateMutex";
    default: return "Executable";
  }
}

void PrintTo(location where, std::ostream* os) { *os << name_of(where); }

class ManagerThreads : public manager_test, public ::testing::WithParamInterface<location> {
 protected:
  ManagerThreads() {
    // A system store of a later format sends the manager to the executable's
    // directory, where it has no mutex.
    if (GetParam() == location::executable) write_bytes(system_store(), header_with_version(257));
    if (GetParam() == location::system_late_mutex) faults_.fail_next(1);
  }

  // The data file of a record, with a size of its own.
  std::string data_file(std::uint32_t n) {
    return make_data_file(data_dir() / ("r" + std::to_string(n)), n % 7);
  }

  mutex_faults faults_{seam_};
};

TEST_P(ManagerThreads, BracketedEditorsAreSerialisedAndLookupsRunBesideThem) {
  std::vector<std::string> paths(editor_threads * 1000);
  for (int t = 0; t < editor_threads; ++t)
    for (int m = 0; m < brackets_per_editor; ++m)
      paths[record_number(t, m)] = data_file(record_number(t, m));

  rclist_manager manager;
  ASSERT_EQ(manager.uses_named_mutex(), GetParam() == location::system);
  manager.load();
  // A store file first: without one every bracket starts from an empty list.
  const std::string seed = make_data_file(data_dir() / "seed", 1);
  manager.lock();
  ASSERT_TRUE(manager.add_item(1, make_id(999999, 1), make_id(999999, 2), 0, seed));
  manager.save();
  manager.unlock();
  const std::size_t expected = 1 + editor_threads * brackets_per_editor;

  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> wrong{0};
  std::atomic<int> editors_left{editor_threads};
  auto editor = [&](int t) {
    for (int m = 0; m < brackets_per_editor; ++m) {
      const std::uint32_t n = record_number(t, m);
      manager.lock();
      if (m % 3 == 0) manager.lock();  // nested: counted per thread
      if (inside.fetch_add(1) != 0) ++overlaps;
      if (!manager.add_item(n % 7, make_id(n, 1), make_id(n, 2), 0, paths[n])) ++wrong;
      // Inside its bracket an editor reads back what it wrote.
      std::uint64_t size = 0;
      store::res_id other;
      std::uint8_t status = 0xEE;
      std::string path;
      if (!manager.query_by_primary_id(make_id(n, 1), size, other, status, path) ||
          path != paths[n] || other != make_id(n, 2) || size != n % 7 || status != 0)
        ++wrong;
      if (m % 5 == 4) manager.save();
      std::this_thread::yield();
      inside.fetch_sub(1);
      if (m % 3 == 0) manager.unlock();
      manager.unlock();
    }
    --editors_left;
  };
  // Outside any bracket: what it finds is whole.
  auto reader = [&] {
    std::uint32_t probe = 0;
    while (editors_left.load() > 0) {
      const std::uint32_t n =
          record_number(static_cast<int>(probe % editor_threads),
                        static_cast<int>(probe / editor_threads % brackets_per_editor));
      ++probe;
      std::uint64_t size = 0;
      store::res_id other;
      std::uint8_t status = 0;
      std::string path;
      if (manager.query_by_secondary_id(make_id(n, 2), size, other, status, path) &&
          (path != paths[n] || other != make_id(n, 1) || size != n % 7))
        ++wrong;
      rclist_item key;
      key.path = paths[n];
      if (manager.find_item(key, index_kind::by_path) != 0xFF && key.primary_id != make_id(n, 1))
        ++wrong;
    }
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < editor_threads; ++t) threads.emplace_back(editor, t);
  threads.emplace_back(reader);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(overlaps.load(), 0) << "two brackets ran at once";
  EXPECT_EQ(wrong.load(), 0);
  manager.lock();
  manager.save();
  manager.unlock();
  EXPECT_EQ(manager.records().size(), expected);
  EXPECT_EQ(manager.uses_named_mutex(), GetParam() != location::executable);
  if (GetParam() != location::executable) {
    EXPECT_TRUE(mutex_is_free());
  }

  rclist_manager reader_of_the_file;
  reader_of_the_file.load();
  EXPECT_EQ(reader_of_the_file.records().size(), expected);
}

// A thread that ends inside its bracket (against the contract) abandons it,
// in the executable location as with the named mutex: the next thread gets
// the bracket with its reload, sees what the dead thread saved, and holds
// only its own count, so the thread after it gets in as well.
TEST_P(ManagerThreads, AThreadThatEndsInsideItsBracketHandsItToTheNext) {
  rclist_manager manager;
  ASSERT_EQ(manager.uses_named_mutex(), GetParam() == location::system);
  manager.load();
  const std::string first = data_file(1);
  const std::string second = data_file(2);
  // The last thread lives through the test, so its id is none of the others'.
  std::promise<void> others_done;
  auto last = std::async(std::launch::async, [&] {
    others_done.get_future().wait();
    manager.lock();
    const std::size_t seen = manager.records().size();
    manager.unlock();
    return seen;
  });
  std::thread([&] {
    manager.lock();
    manager.lock();
    manager.add_item(1 % 7, make_id(1, 1), make_id(1, 2), 0, first);
    manager.save();
  }).join();

  auto next = std::async(std::launch::async, [&] {
    manager.lock();
    const std::size_t seen = manager.records().size();
    manager.add_item(2 % 7, make_id(2, 1), make_id(2, 2), 0, second);
    manager.save();
    manager.unlock();
    return seen;
  });
  ASSERT_EQ(next.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the dead thread's bracket stayed closed";
  EXPECT_EQ(next.get(), 1u);
  others_done.set_value();
  ASSERT_EQ(last.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the next thread kept the dead thread's counts";
  EXPECT_EQ(last.get(), 2u);
  EXPECT_EQ(manager.uses_named_mutex(), GetParam() != location::executable);
  if (GetParam() != location::executable) {
    EXPECT_TRUE(mutex_is_free());
  }
}

INSTANTIATE_TEST_SUITE_P(Locations, ManagerThreads,
                         ::testing::Values(location::system, location::system_late_mutex,
                                           location::executable),
                         [](const auto& test) { return std::string(name_of(test.param)); });

class ManagerLocationChange : public manager_test {};

// The thread that moves the store keeps its bracket: the waiter, which was
// waiting for the system location's mutex, gives that mutex back to the
// other processes and goes on only when the mover's bracket ends, in the
// executable location.
TEST_F(ManagerLocationChange, AnotherThreadWaitingForTheMutexFollowsTheMove) {
  rclist_manager manager;
  ASSERT_TRUE(manager.uses_named_mutex());
  manager.load();
  const std::string first = make_data_file(data_dir() / "first.bin", 5);
  const std::string second = make_data_file(data_dir() / "second.bin", 6);

  manager.lock();
  manager.lock();
  std::promise<void> starting;
  std::atomic<bool> waiter_inside{false};
  std::string waiter_saw_path;
  std::size_t waiter_saw_records = 0;
  std::thread waiter([&] {
    starting.set_value();
    manager.lock();
    waiter_inside = true;
    waiter_saw_path = manager.store_path();
    waiter_saw_records = manager.records().size();
    manager.add_item(6, make_id(2, 1), make_id(2, 2), 0, second);
    manager.save();
    manager.unlock();
  });
  starting.get_future().wait();
  std::this_thread::sleep_for(settle_time);  // the waiter is inside its wait now

  ASSERT_TRUE(manager.add_item(5, make_id(1, 1), make_id(1, 2), 0, first));
  write_bytes(system_store(), header_with_version(257));  // another process's later format
  manager.save();
  EXPECT_EQ(manager.store_path(), native(exe_store()));
  EXPECT_FALSE(manager.uses_named_mutex());
  EXPECT_TRUE(mutex_is_free()) << "the move must give the mutex back to other processes";
  std::this_thread::sleep_for(settle_time);
  EXPECT_FALSE(waiter_inside.load()) << "the mover's bracket is still open";

  manager.unlock();
  manager.unlock();
  waiter.join();
  EXPECT_TRUE(waiter_inside.load());
  EXPECT_EQ(waiter_saw_path, native(exe_store()));
  EXPECT_EQ(waiter_saw_records, 1u);
  EXPECT_TRUE(mutex_is_free()) << "the waiter must not keep the mutex";
  EXPECT_EQ(manager.records().size(), 2u);
  EXPECT_EQ(read_bytes(system_store()), header_with_version(257));

  // Brackets on any thread now serialise in the executable location only.
  auto other = std::async(std::launch::async, [&] {
    manager.lock();
    const std::size_t seen = manager.records().size();
    manager.unlock();
    return seen;
  });
  EXPECT_EQ(other.get(), 2u);
}

// A save outside the owner's bracket that moves the store (a caller may make
// one: the update flag is one for all threads) cannot give the owner's mutex
// back for it: the owner keeps its bracket, and gives the mutex back to the
// other processes when it ends it.
TEST_F(ManagerLocationChange, AMoveByAnotherThreadLeavesTheOwnersBracketClosedUntilItEnds) {
  rclist_manager manager;
  ASSERT_TRUE(manager.uses_named_mutex());
  manager.load();
  const std::string first = make_data_file(data_dir() / "first.bin", 5);

  manager.lock();
  ASSERT_TRUE(manager.add_item(5, make_id(1, 1), make_id(1, 2), 0, first));
  write_bytes(system_store(), header_with_version(257));
  std::thread([&] { manager.save(); }).join();
  EXPECT_EQ(manager.store_path(), native(exe_store()));
  EXPECT_FALSE(manager.uses_named_mutex());
  EXPECT_TRUE(fs::exists(exe_store()));

  auto other = std::async(std::launch::async, [&] {
    manager.lock();
    const std::size_t seen = manager.records().size();
    manager.unlock();
    return seen;
  });
  EXPECT_EQ(other.wait_for(settle_time), std::future_status::timeout)
      << "the owner's bracket is still open";
  manager.unlock();
  EXPECT_EQ(other.get(), 1u);
  EXPECT_TRUE(mutex_is_free()) << "the owner gave the mutex back when it ended its bracket";
}

// The process's one manager, asked for by owners on several threads at once:
// owners that live at the same time share one manager, and owners that come
// while the last one lets go get a manager that lives (a fresh one).
class ManagerSharedOwners : public manager_test {};

TEST_F(ManagerSharedOwners, OwnersOnSeveralThreadsShareTheManagerThatLives) {
  constexpr int threads = 4;
  constexpr int rounds = 200;
  std::atomic<int> shared_while_anchored{0};
  std::atomic<bool> anchored_apart{false};
  {
    const std::shared_ptr<rclist_manager> anchor = rclist_manager::create_instance();
    std::vector<std::thread> owners;
    for (int t = 0; t < threads; ++t) {
      owners.emplace_back([&] {
        for (int n = 0; n < rounds; ++n) {
          const std::shared_ptr<rclist_manager> owner = rclist_manager::create_instance();
          if (owner == anchor) ++shared_while_anchored;
          else anchored_apart = true;
        }
      });
    }
    for (std::thread& owner : owners) owner.join();
  }
  EXPECT_FALSE(anchored_apart) << "an owner got another manager while one lived";
  EXPECT_EQ(shared_while_anchored, threads * rounds);
  EXPECT_EQ(rclist_manager::instance(), nullptr) << "the last owner ended it";

  // No anchor: managers end and are made again while other threads ask.
  std::atomic<bool> absent{false};
  std::vector<std::thread> churn;
  for (int t = 0; t < threads; ++t) {
    churn.emplace_back([&] {
      for (int n = 0; n < rounds / 4; ++n) {
        const std::shared_ptr<rclist_manager> owner = rclist_manager::create_instance();
        if (!owner || rclist_manager::instance() == nullptr) absent = true;
      }
    });
  }
  for (std::thread& owner : churn) owner.join();
  EXPECT_FALSE(absent) << "an owner's manager was not the living one";
  EXPECT_EQ(rclist_manager::instance(), nullptr);
}

}  // namespace
}  // namespace velmora::test_support
