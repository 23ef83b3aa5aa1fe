// The named mutex across logon sessions: besides its bare name, which the
// system files in the session's own namespace, it holds "Global\<name>",
// which every session sees. Other processes tell what this one owns (a
// zero-timeout wait of theirs), under either name.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "platform/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/mutex_probe.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

using wait_result = named_mutex::wait_result;
using test_support::child_process;
using test_support::mutex_probe;
using test_support::probe_from_another_process;
using test_support::seam_scope;

constexpr char mutex_name[] = "velmora_platform_session_mutex";

// args: seam root, mutex suffix, what to take ("bare", "global" or "both",
// the last through named_mutex), the "holding" signal file. Takes it and
// ends without giving it back.
VELMORA_CHILD_ROLE(take_and_end) {
  if (args.size() != 4) return 2;
  seam_scope seam(args[0], args[1]);
  const std::string bare = mutex_name + seam.mutex_suffix();
  named_mutex both;
  HANDLE raw = nullptr;
  if (args[2] == "both") {
    both = named_mutex::create_or_open(mutex_name, false);
    if (!both.valid() || both.wait() != wait_result::acquired) return 10;
  } else {
    const std::string name = args[2] == "global" ? "Global\\" + bare : bare;
    raw = ::CreateMutexA(nullptr, FALSE, name.c_str());
    if (raw == nullptr || ::WaitForSingleObject(raw, INFINITE) != WAIT_OBJECT_0) return 11;
  }
  return test_support::write_file(args[3], "holding") ? 0 : 12;
}

class NamedMutexSessions : public testing::Test {
 protected:
  std::string bare_name() const { return mutex_name + seam_.mutex_suffix(); }
  std::string global_name() const { return "Global\\" + bare_name(); }

  // What another process finds under each name, bare first.
  std::pair<mutex_probe, mutex_probe> probe_both() const {
    return {probe_from_another_process(bare_name()), probe_from_another_process(global_name())};
  }

  seam_scope seam_;
  test_support::temp_dir files_;
};

using probes = std::pair<mutex_probe, mutex_probe>;
const probes both_free{mutex_probe::free, mutex_probe::free};
const probes both_taken{mutex_probe::taken, mutex_probe::taken};

TEST_F(NamedMutexSessions, EachCountHoldsBothNamesUntilItIsGivenBack) {
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  EXPECT_TRUE(mutex.spans_sessions());
  EXPECT_EQ(mutex.why_session_only(), "");
  EXPECT_EQ(probe_both(), both_free);
  constexpr int depth = 3;
  for (int count = 1; count <= depth; ++count) {
    ASSERT_EQ(mutex.wait(), wait_result::acquired);
    EXPECT_EQ(probe_both(), both_taken) << count << " counts owned";
  }
  for (int count = depth - 1; count >= 0; --count) {
    ASSERT_TRUE(mutex.release());
    EXPECT_EQ(probe_both(), count > 0 ? both_taken : both_free) << count << " counts left";
  }
  EXPECT_FALSE(mutex.release()) << "nothing left to give back";
}

TEST_F(NamedMutexSessions, TheCreatorOwnsBothNamesTheOpenerNeither) {
  named_mutex creator = named_mutex::create_or_open(mutex_name, true);
  ASSERT_TRUE(creator.valid());
  EXPECT_EQ(probe_both(), both_taken);
  // Ownership is the thread's: the opener is another one.
  bool opener_valid = false;
  bool opener_owned = true;
  std::thread([&] {
    named_mutex opener = named_mutex::create_or_open(mutex_name, true);
    opener_valid = opener.valid();
    opener_owned = opener.release();
  }).join();
  EXPECT_TRUE(opener_valid);
  EXPECT_FALSE(opener_owned) << "the opener owns nothing";
  EXPECT_EQ(probe_both(), both_taken);
  EXPECT_TRUE(creator.release());
  EXPECT_EQ(probe_both(), both_free);
}

// A peer of another session made the global mutex first: the creator of the
// bare one owns that one alone from creation, and gives it back.
TEST_F(NamedMutexSessions, AGlobalNameThatExistedIsNotOwnedFromCreation) {
  HANDLE other_session = ::CreateMutexA(nullptr, FALSE, global_name().c_str());
  ASSERT_NE(other_session, nullptr);
  named_mutex mutex = named_mutex::create_or_open(mutex_name, true);
  ASSERT_TRUE(mutex.valid());
  EXPECT_EQ(probe_both(), (probes{mutex_probe::taken, mutex_probe::free}));
  EXPECT_TRUE(mutex.release());
  EXPECT_EQ(probe_both(), both_free);
  ::CloseHandle(other_session);
}

struct abandoned_case {
  const char* taken;  // what the ended process held (take_and_end)
};

void PrintTo(const abandoned_case& c, std::ostream* os) { *os << c.taken; }

class NamedMutexSessionsAbandoned : public NamedMutexSessions,
                                    public testing::WithParamInterface<abandoned_case> {};

TEST_P(NamedMutexSessionsAbandoned, TheNextWaitSaysSoAndOwnsBoth) {
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  const std::string signal = files_.file("holding");
  child_process child = child_process::start_role(
      "take_and_end", {seam_.root(), seam_.mutex_suffix(), GetParam().taken, signal});
  ASSERT_TRUE(child.valid());
  EXPECT_EQ(child.wait(), 0);
  ASSERT_TRUE(test_support::wait_until_exists(signal, 0));
  EXPECT_EQ(mutex.wait(), wait_result::abandoned);
  EXPECT_EQ(probe_both(), both_taken);
  EXPECT_TRUE(mutex.release());
  EXPECT_EQ(probe_both(), both_free);
  EXPECT_EQ(mutex.wait(), wait_result::acquired) << "abandoned once only";
  EXPECT_TRUE(mutex.release());
}

INSTANTIATE_TEST_SUITE_P(Names, NamedMutexSessionsAbandoned,
                         testing::Values(abandoned_case{"bare"}, abandoned_case{"global"},
                                         abandoned_case{"both"}),
                         [](const testing::TestParamInfo<abandoned_case>& param_info) {
                           return std::string(param_info.param.taken);
                         });

TEST_F(NamedMutexSessions, WithoutTheGlobalNameTheBareOneServesThisSession) {
  seam_.seam().mutex_global_denied = true;
  named_mutex mutex = named_mutex::create_or_open(mutex_name, true);
  ASSERT_TRUE(mutex.valid());
  EXPECT_FALSE(mutex.spans_sessions());
  EXPECT_NE(mutex.why_session_only().find(global_name()), std::string::npos)
      << mutex.why_session_only();
  EXPECT_EQ(probe_both(), (probes{mutex_probe::taken, mutex_probe::absent}));
  EXPECT_TRUE(mutex.release());
  ASSERT_EQ(mutex.wait(), wait_result::acquired);
  EXPECT_EQ(probe_both(), (probes{mutex_probe::taken, mutex_probe::absent}));
  EXPECT_TRUE(mutex.release());
  EXPECT_EQ(probe_from_another_process(bare_name()), mutex_probe::free);
}

// A service's bare name is filed in the global namespace: both names are one
// mutex, owned twice for each wait and given back twice for each release.
TEST_F(NamedMutexSessions, InSessionZeroBothNamesAreOneMutexCountedTwice) {
  seam_.seam().mutex_in_session_zero = true;
  named_mutex mutex = named_mutex::create_or_open(mutex_name, true);
  ASSERT_TRUE(mutex.valid());
  EXPECT_TRUE(mutex.spans_sessions());
  EXPECT_EQ(probe_from_another_process(global_name()), mutex_probe::taken) << "the creator owns it";
  EXPECT_TRUE(mutex.release());
  EXPECT_EQ(probe_from_another_process(global_name()), mutex_probe::free)
      << "creation owned it once, and once given back";
  ASSERT_EQ(mutex.wait(), wait_result::acquired);
  ASSERT_EQ(mutex.wait(), wait_result::acquired);
  EXPECT_TRUE(mutex.release());
  EXPECT_EQ(probe_from_another_process(global_name()), mutex_probe::taken);
  EXPECT_TRUE(mutex.release());
  EXPECT_EQ(probe_from_another_process(global_name()), mutex_probe::free);
  EXPECT_FALSE(mutex.release());
}

}  // namespace
}  // namespace velmora::platform
