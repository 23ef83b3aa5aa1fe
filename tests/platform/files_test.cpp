// File attributes, the directory-search size, the version probe's open,
// replacement and removal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/support/file_hold.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

class FilesTest : public testing::Test {
 protected:
  test_support::seam_scope seam_;
  test_support::temp_dir dir_;
};

TEST_F(FilesTest, AttributesOfAMissingFileLeaveTheOutputAlone) {
  file_attributes out;
  out.write_time = 11;
  out.size = 22;
  out.identity = 33;
  EXPECT_FALSE(query_file_attributes(dir_.file("missing"), out));
  EXPECT_EQ(out.write_time, 11u);
  EXPECT_EQ(out.size, 22u);
  EXPECT_EQ(out.identity, 33u);
}

TEST_F(FilesTest, AttributesGiveSizeAndAChangingWriteTime) {
  const std::string path = dir_.file("data");
  ASSERT_TRUE(write_file(path, "hello"));
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
  file_attributes before;
  ASSERT_TRUE(query_file_attributes(path, before));
  EXPECT_EQ(before.size, 5u);
  EXPECT_NE(before.write_time, 0u);

  ASSERT_TRUE(write_file(path, "hello, world"));
  file_attributes after;
  ASSERT_TRUE(query_file_attributes(path, after));
  EXPECT_EQ(after.size, 12u);
  EXPECT_NE(after.write_time, before.write_time);
}

TEST_F(FilesTest, AttributesOfADirectoryGiveSizeZero) {
  file_attributes out;
  ASSERT_TRUE(query_file_attributes(dir_.path(), out));
  EXPECT_EQ(out.size, 0u);
}

#ifndef _WIN32
TEST_F(FilesTest, WriteTimeKeepsNanoseconds) {
  const std::string path = dir_.file("data");
  ASSERT_TRUE(write_file(path, "x"));
  const auto whole_second =
      std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
  fs::last_write_time(path, whole_second + std::chrono::nanoseconds(123456789));
  file_attributes out;
  ASSERT_TRUE(query_file_attributes(path, out));
  EXPECT_EQ(out.write_time % file_time_units_per_second, 123456789u);
}
#endif

#ifndef _WIN32
TEST_F(FilesTest, IdentityFollowsTheFileNotTheName) {
  const std::string path = dir_.file("data");
  const std::string other = dir_.file("other");
  ASSERT_TRUE(write_file(path, "one"));
  ASSERT_TRUE(write_file(other, "two"));
  file_attributes first;
  ASSERT_TRUE(query_file_attributes(path, first));
  EXPECT_NE(first.identity, 0u);

  ASSERT_TRUE(write_file(path, "un"));  // rewritten in place
  file_attributes rewritten;
  ASSERT_TRUE(query_file_attributes(path, rewritten));
  EXPECT_EQ(rewritten.identity, first.identity);

  ASSERT_EQ(replace_file(other, path), replace_result::replaced);
  file_attributes replaced;
  ASSERT_TRUE(query_file_attributes(path, replaced));
  EXPECT_NE(replaced.identity, first.identity);
}
#else
TEST_F(FilesTest, IdentityIsNotGivenByTheAttributeQuery) {
  const std::string path = dir_.file("data");
  ASSERT_TRUE(write_file(path, "one"));
  file_attributes out;
  out.identity = 5;
  ASSERT_TRUE(query_file_attributes(path, out));
  EXPECT_EQ(out.identity, 0u);
}
#endif

TEST_F(FilesTest, WriteTimeGranularityOfTheSeamRoundsDown) {
  const std::string path = dir_.file("data");
  ASSERT_TRUE(write_file(path, "x"));
  const auto whole_second =
      std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
  fs::last_write_time(path, whole_second + std::chrono::milliseconds(1500));
  file_attributes fine;
  ASSERT_TRUE(query_file_attributes(path, fine));

  constexpr std::uint64_t two_seconds_ns = 2000000000;
  seam_.set_write_time_granularity_ns(two_seconds_ns);
  file_attributes coarse;
  ASSERT_TRUE(query_file_attributes(path, coarse));
  const std::uint64_t two_seconds = 2 * file_time_units_per_second;
  EXPECT_EQ(coarse.write_time % two_seconds, 0u);
  EXPECT_LE(coarse.write_time, fine.write_time);
  EXPECT_LT(fine.write_time - coarse.write_time, two_seconds);

  seam_.set_write_time_granularity_ns(1);  // finer than any clock: no rounding
  file_attributes unrounded;
  ASSERT_TRUE(query_file_attributes(path, unrounded));
  EXPECT_EQ(unrounded.write_time, fine.write_time);
}

TEST_F(FilesTest, CurrentFileTimeIsTheClockThatStampsWrittenFiles) {
  const std::uint64_t before = current_file_time();
  const std::string path = dir_.file("stamped");
  ASSERT_TRUE(write_file(path, "x"));
  file_attributes written;
  ASSERT_TRUE(query_file_attributes(path, written));
  const std::uint64_t after = current_file_time();
  // File systems stamp from a clock that may lag the precise one by a tick
  // of the system timer; a second covers that on every system.
  EXPECT_LE(before, written.write_time + file_time_units_per_second);
  EXPECT_LE(written.write_time, after + file_time_units_per_second);
  EXPECT_LE(before, after);
}

TEST_F(FilesTest, CurrentFileTimeIsRoundedLikeWriteTimes) {
  constexpr std::uint64_t two_seconds_ns = 2000000000;
  const std::uint64_t fine = current_file_time();
  seam_.set_write_time_granularity_ns(two_seconds_ns);
  const std::uint64_t coarse = current_file_time();
  const std::uint64_t two_seconds = 2 * file_time_units_per_second;
  EXPECT_EQ(coarse % two_seconds, 0u);
  EXPECT_LT(fine, coarse + two_seconds);
}

struct size_case {
  const char* name;
  std::string path;  // inside the test directory, which holds "five" (5 bytes),
                     // "empty", "big" (70000 bytes) and the directory "sub"; on
                     // POSIX also "what?.txt" (9 bytes) and "a*b" (3 bytes)
  std::uint64_t expected;
};

void PrintTo(const size_case& c, std::ostream* out) { *out << c.name; }

class DiskFileSizeTest : public FilesTest, public testing::WithParamInterface<size_case> {};

TEST_P(DiskFileSizeTest, GivesWhatADirectorySearchFinds) {
  ASSERT_TRUE(write_file(dir_.file("five"), "12345"));
  ASSERT_TRUE(write_file(dir_.file("empty"), ""));
  ASSERT_TRUE(write_file(dir_.file("big"), std::string(70000, 'b')));
  fs::create_directory(dir_.file("sub"));
#ifndef _WIN32
  ASSERT_TRUE(write_file(dir_.file("what?.txt"), "123456789"));
  ASSERT_TRUE(write_file(dir_.file("a*b"), "123"));
#endif
  EXPECT_EQ(disk_file_size(dir_.file(GetParam().path)), GetParam().expected);
  // Every case here is a definite answer: an entry, or nothing there.
  const file_size_answer answer = look_up_file_size(dir_.file(GetParam().path));
  EXPECT_EQ(answer.size, GetParam().expected);
  EXPECT_EQ(answer.what, GetParam().expected == no_file_size ? file_size_answer::kind::missing
                                                             : file_size_answer::kind::found);
  EXPECT_EQ(answer.error, 0u);
}

// A zero byte ends the name that the system would be given: what lies before
// it is another file, never the one asked for.
const size_case size_cases[] = {
    {"file", "five", 5},
    {"empty_file", "empty", 0},
    {"big_file", "big", 70000},
    {"missing", "none", no_file_size},
    {"in_a_missing_directory", "none/five", no_file_size},
    {"under_a_file", "five/five", no_file_size},
    {"directory", "sub", 0},
    {"zero_byte_inside", std::string("five\0tail", 9), no_file_size},
    {"zero_byte_at_the_end", std::string("five\0", 5), no_file_size},
    {"star", "fi*", no_file_size},
    {"question_mark", "fiv?", no_file_size},
    {"star_alone", "*", no_file_size},
#ifdef _WIN32
    // The directory search takes these for wildcards as well, and no Windows
    // file name holds them.
    {"dos_question_mark", "fiv>", no_file_size},
    {"dos_star", "fi<", no_file_size},
    {"dos_dot", "five\"", no_file_size},
#else
    // Ordinary characters of a POSIX file name.
    {"question_mark_in_the_name", "what?.txt", 9},
    {"star_in_the_name", "a*b", 3},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, DiskFileSizeTest, testing::ValuesIn(size_cases),
                         [](const testing::TestParamInfo<size_case>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST_F(FilesTest, ProbeCreatesAMissingFileEmpty) {
  const std::string path = dir_.file("probe");
  char buffer[8] = {};
  EXPECT_EQ(probe_open_read(path, buffer, sizeof buffer), 0u) << "opened, and nothing read";
  ASSERT_TRUE(test_support::file_exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
#ifndef _WIN32
  const fs::perms perms = fs::status(path).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_EQ(perms & fs::perms::owner_all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(FilesTest, ProbeReadsTheStartOfAnExistingFile) {
  const std::string path = dir_.file("probe");
  ASSERT_TRUE(write_file(path, "0123456789"));
  char buffer[8] = {};
  EXPECT_EQ(probe_open_read(path, buffer, sizeof buffer), 8u);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(probe_open_read(path, nullptr, 0), 0u);
  EXPECT_EQ(read_file(path), "0123456789") << "the probe writes nothing";
}

TEST_F(FilesTest, ProbeFailsWhereNoFileCanBeMade) {
  char buffer[8] = {};
  EXPECT_FALSE(
      probe_open_read(dir_.file("no_such_dir") + path_separator + "probe", buffer, 8).has_value());
  EXPECT_FALSE(probe_open_read(dir_.path(), buffer, 8).has_value()) << "a directory";
}

// Another process's replace of the file holds it for a moment with delete
// access, which the probe's open does not share. The probe waits that out;
// taking it for a file that cannot be opened would move this process off the
// shared store.
TEST_F(FilesTest, ProbeSharesDeleteAccessWithAReplaceInProgress) {
  const std::string path = dir_.file("probe");
  ASSERT_TRUE(write_file(path, "0123456789"));
  test_support::file_hold hold(path, test_support::file_hold::kind::delete_access);
  if (!hold.held()) GTEST_SKIP() << "no share modes on this system";
  char buffer[8] = {};
  EXPECT_EQ(probe_open_read(path, buffer, sizeof buffer), 8u);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
}

TEST_F(FilesTest, ProbeWaitsOutAnExclusiveHoldOfAMoment) {
  const std::string path = dir_.file("probe");
  ASSERT_TRUE(write_file(path, "0123456789"));
  test_support::file_hold hold(path, test_support::file_hold::kind::exclusive);
  if (!hold.held()) GTEST_SKIP() << "no share modes on this system";
  std::thread hold_ends([&hold] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    hold.release();
  });
  char buffer[8] = {};
  EXPECT_EQ(probe_open_read(path, buffer, sizeof buffer), 8u);
  hold_ends.join();
  EXPECT_EQ(std::string(buffer, 8), "01234567");
}

TEST_F(FilesTest, ProbeGivesUpOnAFileThatStaysHeld) {
  const std::string path = dir_.file("probe");
  ASSERT_TRUE(write_file(path, "0123456789"));
  test_support::file_hold hold(path, test_support::file_hold::kind::exclusive);
  if (!hold.held()) GTEST_SKIP() << "no share modes on this system";
  char buffer[8] = {};
  file_error why;
  EXPECT_FALSE(probe_open_read(path, buffer, sizeof buffer, &why).has_value());
  // Another program's hold passes, however long it lasts: it says nothing
  // lasting about the file.
  EXPECT_EQ(why.what, file_error::kind::other);
  EXPECT_FALSE(why.text.empty());
}

TEST_F(FilesTest, ReplacePutsTheSourceOverTheTarget) {
  const std::string source = dir_.file("new");
  const std::string target = dir_.file("store");
  ASSERT_TRUE(write_file(source, "new bytes"));
  ASSERT_TRUE(write_file(target, "old"));
  EXPECT_EQ(replace_file(source, target), replace_result::replaced);
  EXPECT_EQ(read_file(target), "new bytes");
  EXPECT_FALSE(test_support::file_exists(source));

  ASSERT_TRUE(write_file(source, "again"));
  EXPECT_EQ(replace_file(source, dir_.file("fresh")), replace_result::replaced)
      << "a missing target is no obstacle";
  EXPECT_EQ(read_file(dir_.file("fresh")), "again");
}

TEST_F(FilesTest, ReplaceWithoutASourceLeavesTheTarget) {
  const std::string target = dir_.file("store");
  ASSERT_TRUE(write_file(target, "old"));
  EXPECT_EQ(replace_file(dir_.file("missing"), target), replace_result::refused);
  EXPECT_EQ(read_file(target), "old");
}

TEST_F(FilesTest, RemoveDeletesAFileOnce) {
  const std::string path = dir_.file("doomed");
  ASSERT_TRUE(write_file(path, "x"));
  EXPECT_TRUE(remove_file(path));
  EXPECT_FALSE(test_support::file_exists(path));
  EXPECT_FALSE(remove_file(path));
}

}  // namespace
}  // namespace velmora::platform
