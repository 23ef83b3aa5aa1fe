// Where a manager puts the store, and what it does with the mutex there.
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "store/rclist_manager.h"
#include "tests/support/file_faults.h"
#include "tests/support/file_hold.h"
#include "tests/support/manager_test.h"

namespace velmora::test_support {
namespace {

using store::rclist_manager;

// Runs `bracket` while another thread owns the store's mutex, and tells
// whether it finished without waiting for that owner. When that thread cannot
// get the mutex at all (this test's thread keeps it), the test fails and goes
// on, leaving that thread waiting until the process ends.
template <class Bracket>
bool runs_while_another_thread_owns_the_mutex(Bracket bracket) {
  struct signals {
    std::promise<void> owned, done;
  };
  auto shared = std::make_shared<signals>();
  std::future<void> owned = shared->owned.get_future();
  std::thread owner([shared] {
    platform::named_mutex m = platform::named_mutex::create_or_open(store::store_mutex_name, false);
    m.wait();
    shared->owned.set_value();
    shared->done.get_future().wait();
    m.release();
  });
  if (owned.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "another thread cannot get the mutex";
    owner.detach();
    return false;
  }
  auto running = std::async(std::launch::async, bracket);
  const bool finished = running.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  shared->done.set_value();
  owner.join();
  running.wait();
  return finished;
}

class ManagerLocation : public manager_test {};

TEST_F(ManagerLocation, FirstConstructionCreatesEmptyStoreInSystemDirAndKeepsMutex) {
  rclist_manager manager;
  EXPECT_EQ(manager.store_path(), native(system_store()));
  ASSERT_TRUE(fs::exists(system_store()));
  EXPECT_EQ(fs::file_size(system_store()), 0u);
  EXPECT_TRUE(manager.uses_named_mutex());
  EXPECT_EQ(manager.store_write_time(), 0u);
  EXPECT_TRUE(mutex_is_free()) << "construction must not keep the mutex owned";

  manager.load();
  EXPECT_TRUE(manager.records().empty());
  EXPECT_FALSE(manager.dirty());
  EXPECT_FALSE(fs::exists(exe_store()));
}

TEST_F(ManagerLocation, UnwritableSystemDirUsesExecutableDirWithoutMutex) {
  // Tests may run as root, whom permissions do not stop: a directory below a
  // regular file cannot exist for anybody.
  make_data_file(root() / "file", 1);
  seam_.system_directory = native(root() / "file" / "sub");
  install();

  rclist_manager manager;
  EXPECT_EQ(manager.store_path(), native(exe_store()));
  EXPECT_FALSE(manager.uses_named_mutex());
  EXPECT_FALSE(fs::exists(exe_store()));

  // Another thread owns the mutex meanwhile: lock and unlock must not wait.
  EXPECT_TRUE(runs_while_another_thread_owns_the_mutex([&] {
    manager.lock();
    manager.lock();
    manager.unlock();
    manager.unlock();
  }));

  EXPECT_FALSE(fs::exists(exe_store()));
  manager.add_item(1, make_id(1), make_id(2), 0, "x");
  manager.save();
  EXPECT_TRUE(fs::exists(exe_store()));
  EXPECT_FALSE(manager.dirty());
}

struct version_case {
  const char* name;
  std::vector<std::uint8_t> content;
  bool stays_in_system_dir;
};

void PrintTo(const version_case& c, std::ostream* os) { *os << c.name; }

class ManagerLocationByVersion : public manager_test,
                                 public ::testing::WithParamInterface<version_case> {};

TEST_P(ManagerLocationByVersion, ChoosesByStoredVersion) {
  write_bytes(system_store(), GetParam().content);
  rclist_manager manager;
  if (GetParam().stays_in_system_dir) {
    EXPECT_EQ(manager.store_path(), native(system_store()));
    EXPECT_TRUE(manager.uses_named_mutex());
  } else {
    EXPECT_EQ(manager.store_path(), native(exe_store()));
    EXPECT_FALSE(manager.uses_named_mutex());
    EXPECT_FALSE(fs::exists(exe_store())) << "nothing is created in the executable dir yet";
  }
  EXPECT_EQ(read_bytes(system_store()), GetParam().content) << "the system file is left alone";
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ManagerLocationByVersion,
    ::testing::Values(version_case{"v257", header_with_version(257), false},
                      version_case{"v65535", header_with_version(0xFFFF), false},
                      version_case{"v256", header_with_version(256), true},
                      version_case{"v1", header_with_version(1), true},
                      version_case{"empty", {}, true},
                      // Fewer than 8 bytes count as version 256, whatever they hold.
                      version_case{"short", {0, 0, 0xFF, 0xFF, 0}, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ManagerLocation, VersionAbove256AppearingLaterMovesOnDirtySaveAndFreesMutex) {
  rclist_manager manager;
  ASSERT_TRUE(manager.uses_named_mutex());
  manager.lock();
  manager.lock();  // nested: both counts must be given back by the move
  const std::string data = make_data_file(data_dir() / "a.bin", 7);
  ASSERT_TRUE(manager.add_item(7, make_id(1), make_id(2), 3, data));

  // Another process of a later release writes its own format meanwhile.
  write_bytes(system_store(), header_with_version(257));
  manager.save();

  EXPECT_EQ(manager.store_path(), native(exe_store()));
  EXPECT_FALSE(manager.uses_named_mutex());
  EXPECT_FALSE(manager.dirty());
  EXPECT_EQ(read_bytes(system_store()), header_with_version(257));
  ASSERT_TRUE(fs::exists(exe_store()));
  ASSERT_TRUE(mutex_is_free()) << "the move must release the mutex";

  // From now on lock and unlock wait for nothing, even while another owns it.
  manager.unlock();
  manager.unlock();
  EXPECT_TRUE(runs_while_another_thread_owns_the_mutex([&] {
    manager.lock();
    manager.unlock();
  }));

  // The executable dir's file holds the edited list.
  ASSERT_EQ(manager.records().size(), 1u);
  EXPECT_EQ(manager.records().begin()->path, data);
}

#ifndef _WIN32
TEST_F(ManagerLocation, WithoutAMutexInTheSystemDirectoryALaterReleasesStoreIsNotWrittenOver) {
  // Somebody made a directory at the lock file's name: the store stays in
  // the system directory, without the named mutex.
  const fs::path lock_file =
      root() / "mutex" /
      ("velmora-mutex-F8730FC7_1436_4121_9FA6_C0FBF4817482" + scope_.mutex_suffix() + ".lock");
  fs::remove(lock_file);
  fs::create_directory(lock_file);
  rclist_manager manager;
  ASSERT_FALSE(manager.uses_named_mutex());
  ASSERT_EQ(manager.store_path(), native(system_store()));
  manager.lock();
  const std::string data = make_data_file(data_dir() / "a.bin", 7);
  ASSERT_TRUE(manager.add_item(7, make_id(1), make_id(2), 3, data));

  write_bytes(system_store(), header_with_version(257));
  manager.save();
  manager.unlock();

  EXPECT_EQ(read_bytes(system_store()), header_with_version(257));
  EXPECT_EQ(manager.store_path(), native(exe_store()));
  EXPECT_FALSE(manager.dirty());
  EXPECT_FALSE(manager.describe_place().in_system_directory);
}
#endif

// A thread that owns the store's mutex ends without giving it back, so that
// the manager's lock gets it abandoned (and owns it all the same); then a
// later release's store moves the manager out, inside that update.
void move_out_after_an_abandoned_wait(rclist_manager& manager, const fs::path& system_store) {
  ASSERT_TRUE(manager.uses_named_mutex());
  std::thread([] {
    platform::named_mutex m = platform::named_mutex::create_or_open(store::store_mutex_name, false);
    m.wait();
  }).join();
  manager.lock();
  ASSERT_TRUE(manager.add_item(1, make_id(1), make_id(2), 0, "a path"));
  write_bytes(system_store, header_with_version(257));
  manager.save();
  EXPECT_FALSE(manager.uses_named_mutex());
}

TEST_F(ManagerLocation, AnAbandonedMutexTheLockInheritsIsGivenBackByTheMove) {
  rclist_manager manager;
  move_out_after_an_abandoned_wait(manager, system_store());
  EXPECT_TRUE(mutex_is_free()) << "the count of an abandoned mutex is given back by the move";
  manager.unlock();
}

// The same, seen where it shows: when the manager's handle is the last one,
// closing it ends the mutex whatever its owner, and a new handle finds a
// free mutex even if the move gave nothing back. A handle kept open across
// the move sees what the move left.
TEST_F(ManagerLocation, AnAbandonedMutexIsGivenBackToAHandleKeptOpenAcrossTheMove) {
  auto* kept = new platform::named_mutex(
      platform::named_mutex::create_or_open(store::store_mutex_name, false));
  ASSERT_TRUE(kept->valid());
  {
    rclist_manager manager;
    move_out_after_an_abandoned_wait(manager, system_store());
    manager.unlock();
  }
  auto taken = std::make_shared<std::promise<bool>>();
  std::future<bool> got = taken->get_future();
  std::thread([kept, taken] {
    const bool owned = kept->wait() != platform::named_mutex::wait_result::failed;
    if (owned) kept->release();
    taken->set_value(owned);
  }).detach();
  const bool free = got.wait_for(std::chrono::seconds(5)) == std::future_status::ready && got.get();
  EXPECT_TRUE(free) << "the abandoned count was given back by the move";
  if (free) delete kept;  // else its waiter still holds it: left to the process's end
}

TEST_F(ManagerLocation, CleanSaveDoesNotMoveEvenWhenVersionIsAbove256) {
  rclist_manager manager;
  manager.lock();
  write_bytes(system_store(), header_with_version(257));
  manager.save();
  manager.unlock();
  EXPECT_EQ(manager.store_path(), native(system_store()));
  EXPECT_TRUE(manager.uses_named_mutex());
}

TEST_F(ManagerLocation, ExecutableLocationReadsVersion257AndRewritesIt) {
  write_bytes(system_store(), header_with_version(257));
  // One record with version 257 in the executable dir (the check does not
  // cover the version, so the record stays loadable).
  const std::string data = make_data_file(data_dir() / "a.bin", 10);
  {
    seam_.system_directory = native(exe_dir_);  // a manager that writes there
    install();
    rclist_manager writer;
    writer.add_item(10, make_id(1), make_id(2), 0, data);
    writer.save();
    seam_.system_directory = native(system_dir_);
    install();
  }
  std::vector<std::uint8_t> bytes = read_bytes(exe_store());
  bytes[2] = 0x01;
  bytes[3] = 0x01;
  write_bytes(exe_store(), bytes);

  rclist_manager manager;
  ASSERT_EQ(manager.store_path(), native(exe_store()));
  manager.load();
  ASSERT_EQ(manager.records().size(), 1u);
  manager.add_item(10, make_id(3), make_id(4), 0, data);
  manager.save();
  EXPECT_EQ(manager.store_path(), native(exe_store()));
  bytes = read_bytes(exe_store());
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes[2] | bytes[3] << 8, 256);
}

// One failed call of the version probe says nothing lasting about the system
// directory: the manager stays there, with the mutex, and counts the store
// unread, so that no save writes over it until a load has read it.
struct probe_failure {
  const char* name;
  platform::file_op op;
  platform::file_fault fault;
};

void PrintTo(const probe_failure& c, std::ostream* os) { *os << c.name; }

class ManagerProbeFailure : public manager_test,
                            public ::testing::WithParamInterface<probe_failure> {};

TEST_P(ManagerProbeFailure, APassingFailureKeepsTheSystemLocationAndTheStoreUnread) {
  {
    rclist_manager writer;
    writer.lock();
    writer.add_item(platform::no_file_size, make_id(1), make_id(2), 0, "kept");
    writer.save();
    writer.unlock();
  }
  const std::vector<std::uint8_t> stored = read_bytes(system_store());
  std::unique_ptr<rclist_manager> manager;
  {
    file_faults faults(seam_);
    faults.fail_every(GetParam().op, "cid_store.dat", GetParam().fault);
    manager = std::make_unique<rclist_manager>();
  }
  EXPECT_EQ(manager->store_path(), native(system_store()));
  EXPECT_TRUE(manager->uses_named_mutex());
  EXPECT_EQ(manager->last_load(), store::load_outcome::unreadable);
  manager->add_item(platform::no_file_size, make_id(3), make_id(4), 0, "unread");
  manager->save();
  EXPECT_TRUE(manager->dirty()) << "nothing is written over a store that was not read";
  EXPECT_EQ(read_bytes(system_store()), stored);

  manager->lock();
  EXPECT_EQ(manager->records().size(), 1u) << "read once it can be";
  manager->add_item(platform::no_file_size, make_id(3), make_id(4), 0, "added");
  manager->save();
  manager->unlock();
  EXPECT_FALSE(manager->dirty());
  EXPECT_FALSE(fs::exists(exe_store())) << "adds go to the shared store, not a private one";
  rclist_manager reader;
  reader.lock();
  EXPECT_EQ(reader.records().size(), 2u);
  reader.unlock();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ManagerProbeFailure,
    ::testing::Values(
        probe_failure{"open_io_error", platform::file_op::open, platform::file_fault::io_error},
        probe_failure{"open_disk_full", platform::file_op::open, platform::file_fault::disk_full},
        probe_failure{"open_no_descriptors", platform::file_op::open,
                      platform::file_fault::no_descriptors},
        probe_failure{"open_network_away", platform::file_op::open,
                      platform::file_fault::network_away},
        probe_failure{"query_io_error", platform::file_op::query, platform::file_fault::io_error},
        probe_failure{"query_no_descriptors", platform::file_op::query,
                      platform::file_fault::no_descriptors}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ManagerLocation, AStoreThatMayNotBeOpenedMovesTheManagerForGood) {
  std::unique_ptr<rclist_manager> manager;
  {
    file_faults faults(seam_);
    faults.fail_every(platform::file_op::open, "cid_store.dat", platform::file_fault::denied);
    manager = std::make_unique<rclist_manager>();
  }
  EXPECT_EQ(manager->store_path(), native(exe_store()));
  EXPECT_FALSE(manager->uses_named_mutex());
}

#ifdef _WIN32
// Another program holds the store open without sharing write access while a
// host starts (a backup tool, a scanner): that passes.
TEST_F(ManagerLocation, AStoreHeldByAnotherProgramWhileTheHostStartsKeepsTheSystemLocation) {
  write_bytes(system_store(), {});
  auto manager = [&] {
    test_support::file_hold hold(native(system_store()), test_support::file_hold::kind::exclusive);
    EXPECT_TRUE(hold.held());
    return std::make_unique<rclist_manager>();
  }();
  EXPECT_EQ(manager->store_path(), native(system_store()));
  EXPECT_TRUE(manager->uses_named_mutex());
  manager->lock();
  manager->add_item(platform::no_file_size, make_id(3), make_id(4), 0, "added");
  manager->save();
  manager->unlock();
  EXPECT_FALSE(manager->dirty());
  EXPECT_FALSE(fs::exists(exe_store()));
}
#endif

TEST_F(ManagerLocation, ExecutablePathWithoutSeparatorStaysWhole) {
  make_data_file(root() / "file", 1);
  seam_.system_directory = native(root() / "file" / "sub");
  seam_.executable_path = "host";
  install();
  rclist_manager manager;
  EXPECT_EQ(manager.store_path(), std::string("host") + platform::path_separator + "cid_store.dat");
}

}  // namespace
}  // namespace velmora::test_support
