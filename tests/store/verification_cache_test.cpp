// The verification cache over real files and the kernel's notifications:
// what it asks the disk about again after each kind of change, and that what
// it gives is the disk's answer wherever that could drop a record.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/change_watch.h"
#include "platform/platform.h"
#include "store/verification_cache.h"
#include "tests/support/size_lookup_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watch_faults.h"

namespace velmora::store {
namespace {

namespace fs = std::filesystem;
using test_support::temp_dir;

using test_support::append_bytes;

// root/a/b/{one,two} (3 and 4 bytes) and root/c/{three} (5 bytes).
class VerificationCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    root_ = dir_.path();
    fs::create_directories(root_ / "a" / "b");
    fs::create_directories(root_ / "c");
    files_ = {
        {root_ / "a" / "b" / "one", 3}, {root_ / "a" / "b" / "two", 4}, {root_ / "c" / "three", 5}};
    for (const auto& f : files_)
      test_support::make_data_file(f.first, static_cast<std::size_t>(f.second));
    faults_.hook_into(seam_);
    platform::set_test_seam(&seam_);
    // A process's first load: every file asked about, nothing kept.
    ASSERT_EQ(pass(), 3u);
  }
  void TearDown() override { platform::set_test_seam(nullptr); }

  // One pass over the three files as recorded; how many the disk was asked
  // about. Each answer must be the disk's wherever it differs from the
  // recorded size.
  std::uint64_t pass() {
    cache_.refresh();
    const std::uint64_t before = cache_.counted().asked;
    for (const auto& f : files_) {
      const std::string path = f.first.string();
      const std::uint64_t on_disk = platform::disk_file_size(path);
      const std::uint64_t given = cache_.file_size(path, f.second);
      if (on_disk != f.second) EXPECT_EQ(given, on_disk) << path;
      else EXPECT_EQ(given, f.second) << path;
    }
    return cache_.counted().asked - before;
  }

  // How many of the files no longer have their recorded size.
  std::uint64_t mismatched() const {
    std::uint64_t count = 0;
    for (const auto& f : files_) count += platform::disk_file_size(f.first.string()) != f.second;
    return count;
  }

  // Passes until the one after a change asks about `expected` files: under
  // Wine a notification may come a moment after the change.
  std::uint64_t pass_after_change() {
    std::uint64_t asked = pass();
    for (int i = 0; i < 50 && asked == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      asked = pass();
    }
    return asked;
  }

  temp_dir dir_;
  fs::path root_;
  std::vector<std::pair<fs::path, std::uint64_t>> files_;
  test_support::watch_faults faults_;
  platform::test_seam seam_;
  verification_cache cache_;
};

TEST_F(VerificationCacheTest, TheFirstPassWatchesAndRemembersNothing) {
  EXPECT_EQ(cache_.watch_count(), 0u);
  EXPECT_EQ(cache_.remembered_paths(), 0u);
  EXPECT_EQ(cache_.counted().remembered, 0u);
}

TEST_F(VerificationCacheTest, TheSecondPassAsksAboutEveryFileAndTheNextAboutNone) {
  EXPECT_EQ(pass(), 3u);
  EXPECT_GT(cache_.watch_count(), 0u);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(cache_.counted().remembered, 6u);
}

TEST_F(VerificationCacheTest, ARememberedSizeIsNotGivenForAnotherRecordedSize) {
  pass();
  const std::uint64_t asked = cache_.counted().asked;
  // The record now says 9: the disk is asked, and says 3.
  EXPECT_EQ(cache_.file_size(files_[0].first.string(), 9), 3u);
  EXPECT_EQ(cache_.counted().asked, asked + 1);
}

TEST_F(VerificationCacheTest, AMissingFileIsRememberedOnlyForARecordOfNoSize) {
  const std::string missing = (root_ / "a" / "b" / "missing").string();
  cache_.refresh();
  const std::uint64_t asked = cache_.counted().asked;
  EXPECT_EQ(cache_.file_size(missing, 7), platform::no_file_size);
  EXPECT_EQ(cache_.file_size(missing, 7), platform::no_file_size);
  EXPECT_EQ(cache_.counted().asked, asked + 2);
  EXPECT_EQ(cache_.file_size(missing, platform::no_file_size), platform::no_file_size);
  EXPECT_EQ(cache_.counted().asked, asked + 2);
  // Made, it is asked about again.
  test_support::make_data_file(missing, 7);
  std::uint64_t got = 0;
  for (int i = 0; i < 50 && got != 7; ++i) {
    cache_.refresh();
    got = cache_.file_size(missing, 7);
    if (got != 7) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, 7u);
}

// A look that could not tell (here: no right to search the directory) is no
// size: it is never remembered, not even as "nothing there" for a record of
// no size, so the look after the fault passed asks the disk again.
TEST_F(VerificationCacheTest, ALookThatCouldNotTellIsNeverRemembered) {
  const std::uint32_t denied = test_support::access_denied_error;
  const std::string one = files_[0].first.string();
  const std::string missing = (root_ / "a" / "b" / "missing").string();
  test_support::size_lookup_faults lookups(seam_);
  lookups.fail(one, denied);
  lookups.fail(missing, denied);
  cache_.refresh();  // past the first pass: answers are remembered from now on
  const std::uint64_t asked = cache_.counted().asked;
  for (const std::uint64_t expected : {std::uint64_t{3}, platform::no_file_size}) {
    for (const std::string& path : {one, missing}) {
      bool held = true;
      const platform::file_size_answer answer = cache_.look_up(path, expected, held);
      EXPECT_EQ(answer.what, platform::file_size_answer::kind::unknown) << path;
      EXPECT_EQ(answer.error, denied);
      EXPECT_EQ(answer.size, platform::no_file_size);
      EXPECT_FALSE(held) << path;
    }
  }
  EXPECT_GE(lookups.failed(), 4);  // on Windows both the attribute query and the search
  EXPECT_EQ(cache_.counted().asked, asked + 4) << "every look went to the disk";
  EXPECT_EQ(cache_.remembered_paths(), 0u);

  lookups.clear();
  cache_.refresh();
  bool held = false;
  EXPECT_EQ(cache_.file_size(one, 3, held), 3u);
  EXPECT_TRUE(held);
  EXPECT_EQ(cache_.file_size(missing, platform::no_file_size, held), platform::no_file_size);
  EXPECT_TRUE(held);
  EXPECT_EQ(cache_.counted().asked, asked + 6) << "asked again once the fault passed";
  EXPECT_EQ(cache_.file_size(one, 3), 3u);
  EXPECT_EQ(cache_.counted().asked, asked + 6) << "and remembered then";
}

struct change_case {
  const char* name;
  std::function<void(const fs::path& root)> change;
  std::uint64_t asked_again;  // of the three files
};

void PrintTo(const change_case& c, std::ostream* out) { *out << c.name; }

class VerificationCacheChanges : public VerificationCacheTest,
                                 public ::testing::WithParamInterface<change_case> {};

TEST_P(VerificationCacheChanges, AskAgainAboutTheFilesTheyMayHaveChangedOnly) {
  ASSERT_EQ(pass(), 3u);
  GetParam().change(root_);
  EXPECT_EQ(pass_after_change(), GetParam().asked_again);
  // From then on only about those that no longer match their records: what
  // is remembered only ever confirms a record.
  EXPECT_EQ(pass(), mismatched());
}

TEST_P(VerificationCacheChanges, MoveTheMarkOfHeldAnswersWhenTheyVoidOne) {
  ASSERT_EQ(pass(), 3u);  // every answer held now
  const std::uint64_t mark = cache_.epoch();
  GetParam().change(root_);
  // The notification alone moves it, before any file is asked about again.
  cache_.refresh();
  for (int i = 0; i < 50 && cache_.epoch() == mark; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cache_.refresh();
  }
  EXPECT_EQ(cache_.epoch() != mark, GetParam().asked_again > 0);
}

const change_case change_cases[] = {
    {"a file grows", [](const fs::path& r) { append_bytes(r / "a" / "b" / "one", 2); }, 1},
    {"a file is cut short", [](const fs::path& r) { fs::resize_file(r / "c" / "three", 1); }, 1},
    {"a file is removed", [](const fs::path& r) { fs::remove(r / "a" / "b" / "two"); }, 1},
    {"a file is renamed away and back",
     [](const fs::path& r) {
       fs::rename(r / "a" / "b" / "one", r / "a" / "b" / "x");
       fs::rename(r / "a" / "b" / "x", r / "a" / "b" / "one");
     },
     1},
    {"a file moves to another directory",
     [](const fs::path& r) { fs::rename(r / "c" / "three", r / "a" / "three"); }, 1},
    {"another file is made beside them",
     [](const fs::path& r) { test_support::make_data_file(r / "a" / "b" / "new", 1); }, 0},
    {"a directory is renamed", [](const fs::path& r) { fs::rename(r / "a" / "b", r / "a" / "d"); },
     2},
    {"a directory above is renamed", [](const fs::path& r) { fs::rename(r / "a", r / "e"); }, 2},
    {"a directory moves into another",
     [](const fs::path& r) { fs::rename(r / "a" / "b", r / "c" / "b"); }, 2},
    {"a directory is put in another's place",
     [](const fs::path& r) {
       fs::rename(r / "a" / "b", r / "aside");
       fs::rename(r / "c", r / "a" / "b");
     },
     3},
};

INSTANTIATE_TEST_SUITE_P(Each, VerificationCacheChanges, ::testing::ValuesIn(change_cases));

TEST_F(VerificationCacheTest, AMissedNotificationCanOnlyKeepARecord) {
  ASSERT_EQ(pass(), 3u);
  const std::string one = files_[0].first.string();
  append_bytes(one, 2);  // 3 bytes become 5, and nobody says so
  faults_.missed = true;
  for (int i = 0; i < 5; ++i) {
    cache_.refresh();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  faults_.missed = false;
  // A record that still says 3 is kept, where a full verification drops it:
  // the one difference that a missed notification may make.
  EXPECT_EQ(cache_.file_size(one, 3), 3u);
  // A record that says 5 gets the disk's answer, and is kept as it should.
  EXPECT_EQ(cache_.file_size(one, 5), 5u);
  // One that says 4 is dropped, as by a full verification.
  EXPECT_EQ(cache_.file_size(one, 4), 5u);
}

TEST_F(VerificationCacheTest, AnOverflowMakesEveryFileBeAskedAgain) {
  ASSERT_EQ(pass(), 3u);
  ASSERT_EQ(pass(), 0u);
  faults_.overflow = true;
  EXPECT_EQ(pass(), 3u);
  faults_.overflow = false;
  EXPECT_EQ(pass(), 0u);
}

TEST_F(VerificationCacheTest, FilesOfADirectoryWithoutAWatchAreAskedAboutEveryTime) {
  faults_.unwatched_key = test_support::watch_key((root_ / "c").string());
  EXPECT_EQ(pass(), 3u);
  EXPECT_EQ(pass(), 1u);
  EXPECT_EQ(pass(), 1u);
}

TEST_F(VerificationCacheTest, APathThatNoNotificationNamesIsAskedAboutEveryTime) {
  const fs::path dotted = root_ / "a" / "." / "b" / "one";
  cache_.refresh();
  const std::uint64_t asked = cache_.counted().asked;
  EXPECT_EQ(cache_.file_size(dotted.string(), 3), 3u);
  EXPECT_EQ(cache_.file_size(dotted.string(), 3), 3u);
  EXPECT_EQ(cache_.counted().asked, asked + 2);
}

#ifndef _WIN32
TEST_F(VerificationCacheTest, AFileWithAnotherLinkIsAskedAboutEveryTime) {
  fs::create_hard_link(files_[2].first, root_ / "a" / "link");
  EXPECT_EQ(pass(), 3u);
  EXPECT_EQ(pass(), 1u);
}
#endif

TEST_F(VerificationCacheTest, AnAnswerIsHeldWhereTheCacheRemembersIt) {
  const std::string one = files_[0].first.string();
  bool held = true;
  // The first pass remembers nothing.
  EXPECT_EQ(cache_.file_size(one, 3, held), 3u);
  EXPECT_FALSE(held);
  cache_.refresh();
  const std::uint64_t mark = cache_.epoch();
  EXPECT_NE(mark, 0u);
  EXPECT_EQ(cache_.file_size(one, 3, held), 3u);  // asked, and remembered
  EXPECT_TRUE(held);
  EXPECT_EQ(cache_.file_size(one, 3, held), 3u);  // from the cache
  EXPECT_TRUE(held);
  // Asked with another size, the disk says the same again: nothing moves.
  EXPECT_EQ(cache_.file_size(one, 9, held), 3u);
  EXPECT_TRUE(held);
  EXPECT_EQ(cache_.epoch(), mark);
  const fs::path dotted = root_ / "a" / "." / "b" / "one";
  EXPECT_EQ(cache_.file_size(dotted.string(), 3, held), 3u);
  EXPECT_FALSE(held);
}

TEST_F(VerificationCacheTest, AnswersHeldSinceAPassAreKeptWhileTheirCallerReliesOnThem) {
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back((root_ / "a" / ("m" + std::to_string(i))).string());
  cache_.refresh();
  bool held = false;
  for (const std::string& p : many) cache_.file_size(p, 0, held);
  ASSERT_TRUE(held);
  cache_.keep_held_since(cache_.passes());
  const std::uint64_t mark = cache_.epoch();
  // Passes that ask about other paths only, then many new paths: the cache
  // grows, and drops none of what the caller relies on.
  for (int i = 0; i < 12; ++i) pass();
  cache_.refresh();
  for (const std::string& p : many) cache_.file_size(p + "x", 0);
  EXPECT_GE(cache_.remembered_paths(), 6003u);
  EXPECT_EQ(cache_.epoch(), mark);
  // Once let go of, they are dropped as unused, which moves the mark.
  cache_.keep_held_since(cache_.passes());
  for (int i = 0; i < 12; ++i) pass();
  cache_.refresh();
  for (const std::string& p : many) cache_.file_size(p + "y", 0);
  EXPECT_NE(cache_.epoch(), mark);
  EXPECT_LE(cache_.remembered_paths(), 3003u + 3000u + 1024u);
}

TEST_F(VerificationCacheTest, PathsNoLongerAskedAboutAreLetGo) {
  // Many paths once, then only three for a while, then many others: what is
  // remembered stays near what the passes ask about.
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back((root_ / "a" / ("m" + std::to_string(i))).string());
  cache_.refresh();
  for (const std::string& p : many) cache_.file_size(p, 0);
  for (int i = 0; i < 12; ++i) pass();
  for (std::string& p : many) p += "x";
  cache_.refresh();
  for (const std::string& p : many) cache_.file_size(p, 0);
  EXPECT_LE(cache_.remembered_paths(), 3003u + 1024u);
}

TEST_F(VerificationCacheTest, ManyThreadsPassWhileFilesChange) {
  ASSERT_EQ(pass(), 3u);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!stop) {
        cache_.refresh();
        for (const auto& f : files_) {
          const std::uint64_t given = cache_.file_size(f.first.string(), f.second);
          // Each a size that the file had meanwhile.
          EXPECT_TRUE(given == f.second || given == f.second + 1) << given;
        }
      }
    });
  }
  for (std::size_t i = 0; i < 200; ++i) {
    append_bytes(files_[i % 3].first, 1);
    fs::resize_file(files_[i % 3].first, files_[i % 3].second);
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  // Settled, every answer is the disk's again.
  for (int i = 0; i < 3; ++i) pass();
  append_bytes(files_[0].first, 1);
  EXPECT_EQ(pass_after_change(), 1u);
}

}  // namespace
}  // namespace velmora::store
