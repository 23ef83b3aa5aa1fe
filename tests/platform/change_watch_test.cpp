// change_watch against the real kernel (inotify natively, ReadDirectoryChangesW
// under Wine): every kind of change on the way to a file is reported under a
// key that covers the file's, overflows and failures are reported as losses,
// and what cannot be watched says so.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/change_watch.h"
#include "platform/platform.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watch_faults.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using test_support::temp_dir;
std::string key_of(const std::string& path) { return test_support::watch_key(path); }
std::string directory_key(const std::string& path) {
  return test_support::directory_watch_key(path);
}

bool below(const std::string& key, const std::string& directory) {
  return directory.empty() ||
         (key.size() > directory.size() && key.compare(0, directory.size(), directory) == 0 &&
          key[directory.size()] == change_watch::separator);
}

// Everything a drain reported.
class recorder final : public change_sink {
 public:
  void changed(std::string_view key) override { changed_.emplace_back(key); }
  void lost(std::string_view key) override { lost_.emplace_back(key); }

  // Whether what was reported voids what is known of `key`.
  bool covers(const std::string& key) const {
    for (const std::string& c : changed_) {
      if (key == c || below(key, c)) return true;
    }
    for (const std::string& l : lost_) {
      if (below(key, l)) return true;
    }
    return false;
  }
  const std::vector<std::string>& lost() const { return lost_; }
  void clear() {
    changed_.clear();
    lost_.clear();
  }

 private:
  std::vector<std::string> changed_;
  std::vector<std::string> lost_;
};

// Drains until `key` is covered or about two seconds went by: under Wine the
// notifications of another thread's change come by way of its server.
bool drain_until_covered(change_watch& watch, recorder& seen, const std::string& key) {
  for (int i = 0; i < 200; ++i) {
    watch.drain(seen);
    if (seen.covers(key)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A settled drain: what a change reports has arrived.
void drain_settled(change_watch& watch, recorder& seen) {
  for (int i = 0; i < 5; ++i) {
    watch.drain(seen);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  watch.drain(seen);
}

using test_support::append_bytes;
using test_support::watch_directory;

// root/a/b/file.txt (5 bytes), root/a/other.txt, root/c/; the directory of
// file.txt is watched.
class ChangeWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    root_ = dir_.path();
    fs::create_directories(root_ / "a" / "b");
    fs::create_directories(root_ / "c");
    test_support::make_data_file(file(), 5);
    test_support::make_data_file(root_ / "a" / "other.txt", 3);
    ASSERT_FALSE(key_of(file().string()).empty()) << file().string();
    ASSERT_EQ(watch_directory(watch_, file().parent_path()), change_watch::coverage::watched);
  }
  fs::path file() const { return root_ / "a" / "b" / "file.txt"; }
  std::string file_key() const { return key_of(file().string()); }

  temp_dir dir_;
  fs::path root_;
  change_watch watch_;
  recorder seen_;
};

struct change_case {
  const char* name;
  std::function<void(const fs::path& root)> change;
};

void PrintTo(const change_case& c, std::ostream* out) { *out << c.name; }

class ChangeWatchChanges : public ChangeWatchTest,
                           public ::testing::WithParamInterface<change_case> {};

TEST_P(ChangeWatchChanges, AreReportedUnderAKeyThatCoversTheFile) {
  GetParam().change(root_);
  EXPECT_TRUE(drain_until_covered(watch_, seen_, file_key())) << GetParam().name;
}

const change_case change_cases[] = {
    {"the file grows", [](const fs::path& r) { append_bytes(r / "a" / "b" / "file.txt", 7); }},
    {"the file is cut short",
     [](const fs::path& r) { fs::resize_file(r / "a" / "b" / "file.txt", 1); }},
    {"the file is removed", [](const fs::path& r) { fs::remove(r / "a" / "b" / "file.txt"); }},
    {"the file is renamed",
     [](const fs::path& r) {
       fs::rename(r / "a" / "b" / "file.txt", r / "a" / "b" / "moved.txt");
     }},
    {"the file moves to another directory",
     [](const fs::path& r) { fs::rename(r / "a" / "b" / "file.txt", r / "c" / "file.txt"); }},
    {"another file is renamed over it",
     [](const fs::path& r) {
       test_support::make_data_file(r / "a" / "b" / "new.txt", 9);
       fs::rename(r / "a" / "b" / "new.txt", r / "a" / "b" / "file.txt");
     }},
    {"its directory is renamed",
     [](const fs::path& r) { fs::rename(r / "a" / "b", r / "a" / "d"); }},
    {"a directory above it is renamed", [](const fs::path& r) { fs::rename(r / "a", r / "e"); }},
    {"a directory above it is put aside and another put in its place",
     [](const fs::path& r) {
       fs::rename(r / "a", r / "old");
       fs::create_directories(r / "a" / "b");
       test_support::make_data_file(r / "a" / "b" / "file.txt", 2);
     }},
    {"its directory is replaced by one moved in from elsewhere",
     [](const fs::path& r) {
       fs::rename(r / "a" / "b", r / "b_aside");
       fs::rename(r / "c", r / "a" / "b");
     }},
    {"its directory is removed", [](const fs::path& r) { fs::remove_all(r / "a" / "b"); }},
    {"the file's attributes change",
     [](const fs::path& r) {
       fs::permissions(r / "a" / "b" / "file.txt", fs::perms::owner_write,
                       fs::perm_options::remove);
     }},
};

std::string case_number(const ::testing::TestParamInfo<change_case>& param) {
  return "Case" + std::to_string(param.index);
}

INSTANTIATE_TEST_SUITE_P(Each, ChangeWatchChanges, ::testing::ValuesIn(change_cases), case_number);

TEST_F(ChangeWatchTest, ChangesElsewhereDoNotCoverTheFile) {
  append_bytes(root_ / "a" / "other.txt", 4);                // beside a directory above
  test_support::make_data_file(root_ / "c" / "new.txt", 1);  // in a directory not watched
  test_support::make_data_file(root_ / "a" / "b" / "sibling.txt", 1);
  ASSERT_TRUE(
      drain_until_covered(watch_, seen_, key_of((root_ / "a" / "b" / "sibling.txt").string())));
  drain_settled(watch_, seen_);
  EXPECT_FALSE(seen_.covers(file_key()));
}

TEST_F(ChangeWatchTest, AFileCreatedWithOtherCaseIsReportedUnderTheKeyOfEveryCase) {
  test_support::make_data_file(root_ / "a" / "b" / "MiXed.Txt", 1);
  const std::string lower = key_of((root_ / "a" / "b" / "mixed.txt").string());
#ifdef _WIN32
  EXPECT_TRUE(drain_until_covered(watch_, seen_, lower));
  EXPECT_EQ(lower, key_of((root_ / "a" / "b" / "MIXED.TXT").string()));
#else
  // Case is part of a name on POSIX: only the exact name is reported.
  EXPECT_TRUE(
      drain_until_covered(watch_, seen_, key_of((root_ / "a" / "b" / "MiXed.Txt").string())));
  drain_settled(watch_, seen_);
  EXPECT_FALSE(seen_.covers(lower));
#endif
}

class ChangeWatchFaults : public ChangeWatchTest,
                          public ::testing::WithParamInterface<watch_fault> {
 protected:
  void TearDown() override { set_test_seam(nullptr); }
};

TEST_P(ChangeWatchFaults, AnOverflowOrAnErrorIsALossOfEverythingUnderTheWatch) {
  test_support::watch_faults faults;
  (GetParam() == watch_fault::overflow ? faults.overflow : faults.error) = true;
  test_seam seam;
  faults.hook_into(seam);
  set_test_seam(&seam);
  watch_.drain(seen_);
  set_test_seam(nullptr);
  EXPECT_TRUE(seen_.covers(file_key()));
  EXPECT_FALSE(seen_.lost().empty());
  // Watched again, it reports changes again.
  ASSERT_EQ(watch_directory(watch_, file().parent_path()), change_watch::coverage::watched);
  seen_.clear();
  drain_settled(watch_, seen_);
  append_bytes(file(), 3);
  EXPECT_TRUE(drain_until_covered(watch_, seen_, file_key()));
}

std::string fault_name(const ::testing::TestParamInfo<watch_fault>& param) {
  return param.param == watch_fault::overflow ? "Overflow" : "Error";
}

INSTANTIATE_TEST_SUITE_P(Each, ChangeWatchFaults,
                         ::testing::Values(watch_fault::overflow, watch_fault::error), fault_name);

TEST_F(ChangeWatchTest, AQueueThatOverflowsForRealIsALoss) {
  // inotify keeps 16384 events by default and merges only repeats of the
  // last one; the Windows watch of a directory keeps 4 KB of names.
  const fs::path one = root_ / "a" / "b" / "one_with_a_longer_name.txt";
  const fs::path two = root_ / "a" / "b" / "two_with_a_longer_name.txt";
  for (int i = 0; i < 20000; ++i) append_bytes(i % 2 == 0 ? one : two, 1);
  drain_settled(watch_, seen_);
  EXPECT_FALSE(seen_.lost().empty());
  EXPECT_TRUE(seen_.covers(file_key()));
}

TEST_F(ChangeWatchTest, TheSeamCanRefuseAWatch) {
  test_support::watch_faults faults;
  faults.unwatched_key = key_of((root_ / "c").string());
  test_seam seam;
  faults.hook_into(seam);
  set_test_seam(&seam);
  EXPECT_EQ(watch_directory(watch_, root_ / "c"), change_watch::coverage::unwatched);
  set_test_seam(nullptr);
  EXPECT_EQ(watch_directory(watch_, root_ / "c"), change_watch::coverage::watched);
}

TEST_F(ChangeWatchTest, ADirectoryThatIsNotThereIsNotWatched) {
  EXPECT_EQ(watch_directory(watch_, root_ / "missing"), change_watch::coverage::unwatched);
}

TEST_F(ChangeWatchTest, AWatchMadeByAThreadThatEndedStillReportsOrSaysItLostTrack) {
  change_watch other;
  std::thread([&] {
    EXPECT_EQ(watch_directory(other, file().parent_path()), change_watch::coverage::watched);
  }).join();
  append_bytes(file(), 2);
  EXPECT_TRUE(drain_until_covered(other, seen_, file_key()));
  // And it goes on reporting.
  seen_.clear();
  drain_settled(other, seen_);
  seen_.clear();
  append_bytes(file(), 2);
  EXPECT_TRUE(drain_until_covered(other, seen_, file_key()));
}

TEST_F(ChangeWatchTest, ForgettingDirectoriesKeepsTheOthersWatched) {
  ASSERT_EQ(watch_directory(watch_, root_ / "a"), change_watch::coverage::watched);
  ASSERT_EQ(watch_directory(watch_, root_ / "c"), change_watch::coverage::watched);
  watch_.forget(key_of((root_ / "c").string()));
  watch_.forget(key_of((root_ / "a").string()));  // above a/b, which stays watched
  drain_settled(watch_, seen_);
  seen_.clear();
  append_bytes(file(), 1);
  EXPECT_TRUE(drain_until_covered(watch_, seen_, file_key()));
  watch_.forget(directory_key(file().string()));
  EXPECT_EQ(watch_.watch_count(), 0u);
}

TEST(ChangeWatchFileSize, IsTheSizeThatDiskFileSizeGives) {
  temp_dir dir;
  const std::string file = test_support::make_data_file(fs::path(dir.path()) / "f", 11);
  bool watchable = false;
  EXPECT_EQ(change_watch::file_size(file, watchable).size, disk_file_size(file));
  EXPECT_TRUE(watchable);
  const file_size_answer none = change_watch::file_size(dir.file("none"), watchable);
  EXPECT_EQ(none.size, no_file_size);
  EXPECT_EQ(none.what, file_size_answer::kind::missing);
  EXPECT_EQ(change_watch::file_size(dir.path(), watchable).size, disk_file_size(dir.path()));
}

struct key_case {
  const char* path;
  const char* key;  // "" for none
};

void PrintTo(const key_case& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class ChangeWatchKeys : public ::testing::TestWithParam<key_case> {};

TEST_P(ChangeWatchKeys, AreThePathAsNotificationsNameIt) {
  EXPECT_EQ(key_of(GetParam().path), GetParam().key) << GetParam().path;
}

#ifdef _WIN32
const key_case key_cases[] = {
    {"C:\\Data\\File.txt", "C:\\DATA\\FILE.TXT"},
    {"c:/data\\file.TXT", "C:\\DATA\\FILE.TXT"},
    {"C:\\data\\.hidden", "C:\\DATA\\.HIDDEN"},
    {"C:\\data\\~$lock.docx", "C:\\DATA\\~$LOCK.DOCX"},
    {"C:\\PROGRA~1\\file", ""},  // a short name on the way
    {"C:\\data\\FILE~12.TXT", ""},
    {"C:relative\\file", ""},
    {"data\\file", ""},
    {"\\\\server\\share\\file", ""},
    {"\\\\?\\C:\\data\\file", ""},
    {"C:\\data\\..\\file", ""},
    {"C:\\data\\.\\file", ""},
    {"C:\\data\\\\file", ""},
    {"C:\\data\\file.", ""},
    {"C:\\data\\file ", ""},
    {"C:\\data\\file:stream", ""},
    {"C:\\data\\fi*le", ""},
    {"C:\\data\\", ""},
    {"C:\\", ""},
};
#else
const key_case key_cases[] = {
    {"/data/File.txt", "/data/File.txt"},
    {"/data/.hidden", "/data/.hidden"},
    {"/data/..name", "/data/..name"},
    {"/file", "/file"},
    {"data/file", ""},
    {"/data/../file", ""},
    {"/data/./file", ""},
    {"/data//file", ""},
    {"/data/.", ""},
    {"/data/..", ""},
    {"/data/", ""},
    {"/", ""},
    {"", ""},
};
#endif

INSTANTIATE_TEST_SUITE_P(Each, ChangeWatchKeys, ::testing::ValuesIn(key_cases));

TEST(ChangeWatchKeys, AKeyWithAZeroByteIsNone) {
  EXPECT_EQ(key_of(std::string("/data/fi\0le", 11)), "");
  EXPECT_EQ(key_of(std::string("C:\\data\\fi\0le", 13)), "");
}

#ifndef _WIN32
TEST_F(ChangeWatchTest, ALinkOnTheWayIsWatchedThroughAndItsRetargetingIsAChange) {
  fs::create_directories(root_ / "other" / "b");
  test_support::make_data_file(root_ / "other" / "b" / "file.txt", 5);
  fs::create_directory_symlink(root_ / "a", root_ / "link");
  const fs::path through = root_ / "link" / "b";
  ASSERT_EQ(watch_directory(watch_, through), change_watch::coverage::watched);
  const std::string through_key = key_of((through / "file.txt").string());
  drain_settled(watch_, seen_);
  seen_.clear();
  append_bytes(file(), 1);  // through the link's target
  EXPECT_TRUE(drain_until_covered(watch_, seen_, through_key));
  seen_.clear();
  fs::remove(root_ / "link");
  fs::create_directory_symlink(root_ / "other", root_ / "link");
  EXPECT_TRUE(drain_until_covered(watch_, seen_, through_key));
}

TEST(ChangeWatchLimit, DirectoriesPastTheLimitOfWatchesAreUnwatchedUntilOneIsForgotten) {
  temp_dir dir;
  change_watch watch;
  std::vector<fs::path> directories;
  for (std::size_t i = 0; i <= change_watch::most_watches; ++i) {
    directories.push_back(fs::path(dir.path()) / std::to_string(i));
    fs::create_directory(directories.back());
  }
  std::size_t watched = 0;
  for (const fs::path& d : directories)
    watched += watch_directory(watch, d) == change_watch::coverage::watched;
  EXPECT_EQ(watched, change_watch::most_watches);
  EXPECT_EQ(watch.watch_count(), change_watch::most_watches);
  EXPECT_EQ(watch_directory(watch, directories.back()), change_watch::coverage::unwatched);
  watch.forget(key_of(directories.front().string()));
  EXPECT_EQ(watch_directory(watch, directories.back()), change_watch::coverage::watched);
}

TEST(ChangeWatchFileSize, AFileWithAnotherLinkIsNotWatchable) {
  temp_dir dir;
  const std::string file = test_support::make_data_file(fs::path(dir.path()) / "f", 3);
  bool watchable = false;
  change_watch::file_size(file, watchable);
  EXPECT_TRUE(watchable);
  fs::create_hard_link(file, dir.file("g"));
  change_watch::file_size(file, watchable);
  EXPECT_FALSE(watchable);
}
#else
bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The reason for the layout under Wine: its watch of a subtree reports the
// directory's own entries and those of directories made after it, but
// nothing below a directory that was there when it began.
TEST_F(ChangeWatchTest, UnderWineASubtreeWatchMissesDirectoriesThatWereThere) {
  if (!under_wine()) GTEST_SKIP() << "a fact of Wine";
  test_seam seam;
  seam.change_watch_layout = test_seam::watch_layout::per_volume;
  set_test_seam(&seam);
  change_watch whole;
  const bool watched =
      watch_directory(whole, file().parent_path()) == change_watch::coverage::watched;
  set_test_seam(nullptr);
  ASSERT_TRUE(watched);
  recorder seen;
  drain_settled(whole, seen);
  seen.clear();
  append_bytes(file(), 3);
  drain_settled(whole, seen);
  EXPECT_FALSE(seen.covers(file_key()));
  // The per-directory watch of the fixture saw it.
  EXPECT_TRUE(drain_until_covered(watch_, seen_, file_key()));
}
#endif

}  // namespace
}  // namespace velmora::platform
