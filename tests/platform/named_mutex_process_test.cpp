// The named mutex between real processes: this test executable started again
// in child roles. Under Wine they are Windows processes (CreateProcess).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/mutex_security.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

using wait_result = named_mutex::wait_result;
using test_support::child_process;
using test_support::seam_scope;

constexpr char mutex_name[] = "velmora_platform_process_mutex";

// Exit codes of the roles beyond 0 (success).
constexpr int no_mutex = 10;
constexpr int wrong_result = 11;

// args: seam root, mutex suffix, path of the "holding" signal file.
// Takes the mutex, signals, and ends without releasing: by returning, or by
// being killed while it waits for a file that never comes.
VELMORA_CHILD_ROLE(hold_and_end) {
  if (args.size() != 4) return 2;
  seam_scope seam(args[0], args[1]);
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  if (!mutex.valid()) return no_mutex;
  if (mutex.wait() != wait_result::acquired) return wrong_result;
  test_support::write_file(args[2], "held");
  if (args[3] == "wait_to_be_killed") test_support::wait_until_exists(args[2] + ".never");
  return 0;
}

// args: seam root, mutex suffix, counter file, rounds.
// Adds one to the number in the counter file, `rounds` times, each under the
// mutex; the read and the write are apart, so without exclusion updates get lost.
VELMORA_CHILD_ROLE(count_under_mutex) {
  if (args.size() != 4) return 2;
  seam_scope seam(args[0], args[1]);
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  if (!mutex.valid()) return no_mutex;
  const int rounds = std::stoi(args[3]);
  for (int i = 0; i < rounds; ++i) {
    if (mutex.wait() == wait_result::failed) return wrong_result;
    const std::string text = test_support::read_file(args[2]);
    const long value = text.empty() ? 0 : std::stol(text);
    std::this_thread::yield();
    if (!test_support::write_file(args[2], std::to_string(value + 1))) return wrong_result;
    if (!mutex.release()) return wrong_result;
  }
  return 0;
}

// args: seam root, mutex suffix. Exit 0 when create_or_open(initial owner)
// made this process the owner, 1 when not.
VELMORA_CHILD_ROLE(create_as_initial_owner) {
  if (args.size() != 2) return 2;
  seam_scope seam(args[0], args[1]);
  named_mutex mutex = named_mutex::create_or_open(mutex_name, true);
  if (!mutex.valid()) return no_mutex;
  return mutex.release() ? 0 : 1;
}

// args: seam root, mutex suffix, signal file. A thread takes the mutex and
// ends; the process signals and lives on until the parent creates
// "<signal>.done".
VELMORA_CHILD_ROLE(thread_ends_owning) {
  if (args.size() != 3) return 2;
  seam_scope seam(args[0], args[1]);
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  if (!mutex.valid()) return no_mutex;
  wait_result got = wait_result::failed;
  std::thread([&] { got = mutex.wait(); }).join();
  if (got != wait_result::acquired) return wrong_result;
  test_support::write_file(args[2], "ended");
  test_support::wait_until_exists(args[2] + ".done");
  return 0;
}

std::vector<std::string> with(std::vector<std::string> args,
                              std::initializer_list<std::string> more) {
  args.insert(args.end(), more);
  return args;
}

class NamedMutexProcessTest : public testing::Test {
 protected:
  seam_scope seam_;
  test_support::temp_dir files_;
};

// A process that returns from main ends its threads, and each thread that
// ends owning the mutex abandons it, which the next owner is told. Windows
// tells the same after a kill; a POSIX process that is killed has no chance
// to leave that word behind (the kernel just drops its lock), so there the
// next owner gets the mutex plainly.
#ifdef _WIN32
constexpr wait_result after_kill = wait_result::abandoned;
#else
constexpr wait_result after_kill = wait_result::acquired;
#endif

struct owner_end_case {
  const char* how;
  bool kill;
  wait_result next_owner_gets;
};

class OwnerProcessEndTest : public NamedMutexProcessTest,
                            public testing::WithParamInterface<owner_end_case> {};

TEST_P(OwnerProcessEndTest, WaiterGetsTheMutex) {
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  const std::string signal = files_.file("holding");
  const bool kill = GetParam().kill;
  child_process child = child_process::start_role(
      "hold_and_end",
      with(seam_.child_arguments(), {signal, kill ? "wait_to_be_killed" : "return"}));
  ASSERT_TRUE(child.valid());
  ASSERT_TRUE(test_support::wait_until_exists(signal));
  if (kill) {
    ASSERT_TRUE(child.kill());
    EXPECT_EQ(child.wait(), child_process::killed_exit_code);
  }
  EXPECT_EQ(mutex.wait(), GetParam().next_owner_gets);
  EXPECT_TRUE(mutex.release());
  if (!kill) {
    EXPECT_EQ(child.wait(), 0);
  }
  EXPECT_EQ(mutex.wait(), wait_result::acquired);
  EXPECT_TRUE(mutex.release());
}

INSTANTIATE_TEST_SUITE_P(Ways, OwnerProcessEndTest,
                         testing::Values(owner_end_case{"exits", false, wait_result::abandoned},
                                         owner_end_case{"killed", true, after_kill}),
                         [](const testing::TestParamInfo<owner_end_case>& param_info) {
                           return std::string(param_info.param.how);
                         });

TEST_F(NamedMutexProcessTest, ThreadEndingInAnotherProcessAbandonsItThereAndThen) {
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  const std::string signal = files_.file("thread_ended");
  child_process child =
      child_process::start_role("thread_ends_owning", with(seam_.child_arguments(), {signal}));
  ASSERT_TRUE(child.valid());
  ASSERT_TRUE(test_support::wait_until_exists(signal));
  EXPECT_EQ(mutex.wait(), wait_result::abandoned) << "while the child process still runs";
  EXPECT_TRUE(mutex.release());
  ASSERT_TRUE(test_support::write_file(signal + ".done", ""));
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(NamedMutexProcessTest, ProcessesTakeTurnsWithoutLosingAnUpdate) {
  constexpr int processes = 3;
  constexpr int rounds = 100;
  const std::string counter = files_.file("counter");
  ASSERT_TRUE(test_support::write_file(counter, "0"));
  std::vector<child_process> children;
  for (int i = 0; i < processes; ++i) {
    children.push_back(child_process::start_role(
        "count_under_mutex", with(seam_.child_arguments(), {counter, std::to_string(rounds)})));
    ASSERT_TRUE(children.back().valid());
  }
  for (child_process& child : children) EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(test_support::read_file(counter), std::to_string(processes * rounds));
}

struct initial_owner_case {
  const char* name;
  bool parent_holds_handle;
  bool child_owns;
};

class InitialOwnerProcessTest : public NamedMutexProcessTest,
                                public testing::WithParamInterface<initial_owner_case> {};

TEST_P(InitialOwnerProcessTest, OnlyTheCreatingProcessOwns) {
  named_mutex parent;
  if (GetParam().parent_holds_handle) {
    parent = named_mutex::create_or_open(mutex_name, false);
    ASSERT_TRUE(parent.valid());
  }
  child_process child =
      child_process::start_role("create_as_initial_owner", seam_.child_arguments());
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(child.wait(), GetParam().child_owns ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitialOwnerProcessTest,
                         testing::Values(initial_owner_case{"alone_creates_and_owns", false, true},
                                         initial_owner_case{"another_process_holds_a_handle", true,
                                                            false}),
                         [](const testing::TestParamInfo<initial_owner_case>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST_F(NamedMutexProcessTest, HandleClosedByEveryProcessMakesTheNextOneTheCreator) {
  {
    named_mutex earlier = named_mutex::create_or_open(mutex_name, true);
    ASSERT_TRUE(earlier.valid());
    EXPECT_TRUE(earlier.release());
  }
  child_process child =
      child_process::start_role("create_as_initial_owner", seam_.child_arguments());
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(child.wait(), 0);
}

#ifdef _WIN32
// Under the bare name and under the global one alike.
TEST_F(NamedMutexProcessTest, EveryUserMayWaitAndReleaseAndDoNothingElse) {
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  const std::string bare = mutex_name + seam_.mutex_suffix();
  for (const std::string& name : {bare, "Global\\" + bare}) {
    SCOPED_TRACE(name);
    test_support::mutex_access_list dacl;
    ASSERT_TRUE(test_support::read_mutex_access_list(name, dacl));
    EXPECT_TRUE(dacl.has_dacl) << "a NULL DACL would grant everything";
    EXPECT_EQ(dacl.entry_count, 1u);
    EXPECT_TRUE(dacl.first_is_allow);
    EXPECT_TRUE(dacl.first_is_world);
    EXPECT_EQ(dacl.first_mask, 0x00100001u) << "SYNCHRONIZE | MUTEX_MODIFY_STATE";
  }
}
#endif

}  // namespace
}  // namespace velmora::platform
