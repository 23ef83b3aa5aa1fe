// The store's named mutex across logon sessions: an update bracket holds the
// bare name and "Global\<name>" from its first lock to its last unlock, so a
// service and the users' own processes, each in a session of its own, never
// edit at once. Other processes tell what this one owns.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "store/rclist_manager.h"
#include "store/store_location.h"
#include "tests/support/child_process.h"
#include "tests/support/mutex_faults.h"
#include "tests/support/mutex_probe.h"
#include "tests/support/seam_scope.h"

namespace velmora::test_support {
namespace {

using store::rclist_manager;

using probes = std::pair<mutex_probe, mutex_probe>;
const probes both_free{mutex_probe::free, mutex_probe::free};
const probes both_taken{mutex_probe::taken, mutex_probe::taken};

// args: seam root, mutex suffix. Opens a bracket and ends without closing it.
VELMORA_CHILD_ROLE(bracket_and_end) {
  if (args.size() != 2) return 2;
  seam_scope seam(args[0], args[1]);
  rclist_manager manager;
  if (!manager.uses_named_mutex()) return 10;
  manager.lock();
  return 0;
}

class ManagerSessions : public testing::Test {
 protected:
  std::string bare_name() const {
    return std::string(store::store_mutex_name) + seam_.mutex_suffix();
  }
  std::string global_name() const { return "Global\\" + bare_name(); }
  probes probe_both() const {
    return {probe_from_another_process(bare_name()), probe_from_another_process(global_name())};
  }

  seam_scope seam_;
};

TEST_F(ManagerSessions, ABracketHoldsBothNamesUntilItsLastUnlock) {
  rclist_manager manager;
  manager.load();
  ASSERT_TRUE(manager.uses_named_mutex());
  const rclist_manager::place_report place = manager.describe_place();
  EXPECT_TRUE(place.serialised);
  EXPECT_EQ(place.why_session_only, "");
  EXPECT_EQ(probe_both(), both_free) << "construction gave back what it created";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    manager.lock();
    EXPECT_EQ(probe_both(), both_taken);
    manager.lock();
    manager.unlock();
    EXPECT_EQ(probe_both(), both_taken) << "one count is still open";
    manager.unlock();
    EXPECT_EQ(probe_both(), both_free);
  }
}

TEST_F(ManagerSessions, ABracketThatAnotherProcessLeftOpenIsTakenOver) {
  rclist_manager manager;
  manager.load();
  child_process child = child_process::start_role("bracket_and_end", seam_.child_arguments());
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(child.wait(), 0);
  manager.lock();
  EXPECT_EQ(probe_both(), both_taken);
  manager.unlock();
  EXPECT_EQ(probe_both(), both_free);
}

TEST_F(ManagerSessions, WithoutTheGlobalNameTheBracketServesThisSessionAndSaysSo) {
  seam_.seam().mutex_global_denied = true;
  rclist_manager manager;
  manager.load();
  ASSERT_TRUE(manager.uses_named_mutex());
  const rclist_manager::place_report place = manager.describe_place();
  EXPECT_TRUE(place.serialised);
  EXPECT_NE(place.why_session_only.find(global_name()), std::string::npos)
      << place.why_session_only;
  manager.lock();
  EXPECT_EQ(probe_both(), (probes{mutex_probe::taken, mutex_probe::absent}));
  manager.unlock();
  EXPECT_EQ(probe_from_another_process(bare_name()), mutex_probe::free);
}

// In a service both names reach one mutex: each lock owns it twice, each
// unlock gives both counts back.
TEST_F(ManagerSessions, InSessionZeroTheOneMutexIsGivenBackWhole) {
  seam_.seam().mutex_in_session_zero = true;
  rclist_manager manager;
  manager.load();
  EXPECT_EQ(probe_from_another_process(global_name()), mutex_probe::free)
      << "construction gave back what it created";
  manager.lock();
  manager.lock();
  manager.unlock();
  EXPECT_EQ(probe_from_another_process(global_name()), mutex_probe::taken);
  manager.unlock();
  EXPECT_EQ(probe_from_another_process(global_name()), mutex_probe::free);
}

// A manager whose construction could not create the mutex has it at its
// next bracket, with both names as if from the start: the bracket waits for
// them rather than owning them from creation, which on Windows would own the
// bare name alone when the global one is already there.
struct late_mutex_case {
  const char* name;
  bool global_denied;
  bool global_already_there;  // made by another session's process (here: a handle of the test's)
  probes inside;
};
void PrintTo(const late_mutex_case& c, std::ostream* os) { *os << c.name; }

class ManagerSessionsLateMutex : public ManagerSessions,
                                 public testing::WithParamInterface<late_mutex_case> {};

TEST_P(ManagerSessionsLateMutex, TheBracketThatHasItHoldsWhatItWouldFromTheStart) {
  seam_.seam().mutex_global_denied = GetParam().global_denied;
  mutex_faults faults(seam_.seam());
  faults.fail_next(1);
  rclist_manager manager;
  manager.load();
  ASSERT_FALSE(manager.uses_named_mutex());
  HANDLE global = nullptr;
  if (GetParam().global_already_there) {
    global = ::CreateMutexA(nullptr, FALSE, global_name().c_str());
    ASSERT_NE(global, nullptr);
  }
  manager.lock();
  ASSERT_TRUE(manager.uses_named_mutex());
  EXPECT_EQ(probe_both(), GetParam().inside);
  const rclist_manager::place_report place = manager.describe_place();
  EXPECT_TRUE(place.serialised);
  EXPECT_EQ(place.why_no_mutex, "");
  EXPECT_EQ(place.why_session_only.empty(), !GetParam().global_denied) << place.why_session_only;
  manager.unlock();
  EXPECT_EQ(probe_from_another_process(bare_name()), mutex_probe::free);
  if (global != nullptr) ::CloseHandle(global);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ManagerSessionsLateMutex,
    testing::Values(late_mutex_case{"both_names", false, false, both_taken},
                    late_mutex_case{"global_name_already_there", false, true, both_taken},
                    late_mutex_case{"bare_name_only", true, false,
                                    probes{mutex_probe::taken, mutex_probe::absent}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace velmora::test_support
