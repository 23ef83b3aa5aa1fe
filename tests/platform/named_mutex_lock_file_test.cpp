// The POSIX named mutex's lock file: made usable by every user, and refused
// when someone planted anything but a plain regular file under its name.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr char mutex_name[] = "velmora_lock_file_test";

class LockFileTest : public testing::Test {
 protected:
  // Where the backend keeps the lock file of `name` (the seam's directory,
  // "velmora-mutex-" + name with unusual bytes as %XX + ".lock").
  std::string lock_file_of(const std::string& name) const {
    return test_support::join_path(seam_.root(), "mutex") + "/velmora-mutex-" + name + ".lock";
  }
  std::string our_lock_file() const { return lock_file_of(mutex_name + seam_.mutex_suffix()); }

  test_support::seam_scope seam_;
  test_support::temp_dir dir_;
};

TEST_F(LockFileTest, CreatedLockFileIsReadableAndWritableByEveryone) {
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  const fs::file_status status = fs::symlink_status(our_lock_file());
  ASSERT_TRUE(fs::is_regular_file(status));
  const auto read_write_all = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
  EXPECT_EQ(status.permissions() & fs::perms::all, read_write_all);
}

TEST_F(LockFileTest, ExistingLockFileIsOpenedAsItIs) {
  ASSERT_TRUE(test_support::write_file(our_lock_file(), ""));
  fs::permissions(our_lock_file(), fs::perms::owner_read | fs::perms::owner_write);
  named_mutex mutex = named_mutex::create_or_open(mutex_name, true);
  ASSERT_TRUE(mutex.valid());
  EXPECT_TRUE(mutex.release()) << "no other process holds it, so this call created it";
  EXPECT_EQ(fs::status(our_lock_file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write)
      << "only a file we create is opened up to everyone";
}

TEST_F(LockFileTest, AbandonmentMarkerIsTheFileFirstByte) {
  // The marker is the file's own byte, which is what lets another process
  // learn that an owner thread ended. A normal wait and release write nothing.
  ASSERT_TRUE(test_support::write_file(our_lock_file(), ""));
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  ASSERT_EQ(mutex.wait(), named_mutex::wait_result::acquired);
  ASSERT_TRUE(mutex.release());
  EXPECT_EQ(test_support::read_file(our_lock_file()), "") << "an ordinary ownership leaves no trace";

  std::thread([&] { ASSERT_EQ(mutex.wait(), named_mutex::wait_result::acquired); }).join();
  EXPECT_EQ(test_support::read_file(our_lock_file()), std::string(1, '\1'));
  ASSERT_EQ(mutex.wait(), named_mutex::wait_result::abandoned);
  EXPECT_EQ(test_support::read_file(our_lock_file()), std::string(1, '\0'))
      << "the new owner takes the marker away";
  ASSERT_TRUE(mutex.release());
}

TEST_F(LockFileTest, CreatorClearsAMarkerThatAnEarlierGenerationLeft) {
  ASSERT_TRUE(test_support::write_file(our_lock_file(), std::string(1, '\1')));
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  EXPECT_EQ(mutex.wait(), named_mutex::wait_result::acquired);
  EXPECT_TRUE(mutex.release());
}

TEST_F(LockFileTest, TruncatingTheLockFileHarmsNoHolder) {
  // The file is writable by every user; cutting it while a process waits and
  // releases may cost the "abandoned" report, never the process.
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  ASSERT_NE(mutex.wait(), named_mutex::wait_result::failed);
  fs::resize_file(our_lock_file(), 0);
  EXPECT_TRUE(mutex.release());
  fs::resize_file(our_lock_file(), 0);
  EXPECT_NE(mutex.wait(), named_mutex::wait_result::failed);
  EXPECT_TRUE(mutex.release());
}

TEST_F(LockFileTest, SymbolicLinkIsNotFollowed) {
  const std::string victim = dir_.file("victim");
  ASSERT_TRUE(test_support::write_file(victim, "precious"));
  fs::create_symlink(victim, our_lock_file());
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  EXPECT_FALSE(mutex.valid());
  EXPECT_EQ(test_support::read_file(victim), "precious");
}

TEST_F(LockFileTest, DanglingSymbolicLinkCreatesNothing) {
  const std::string target = dir_.file("would_be_created");
  fs::create_symlink(target, our_lock_file());
  EXPECT_FALSE(named_mutex::create_or_open(mutex_name, false).valid());
  EXPECT_FALSE(test_support::file_exists(target));
}

TEST_F(LockFileTest, HardLinkToAnotherFileIsRefused) {
  const std::string victim = dir_.file("victim");
  ASSERT_TRUE(test_support::write_file(victim, "precious"));
  fs::create_hard_link(victim, our_lock_file());
  EXPECT_FALSE(named_mutex::create_or_open(mutex_name, false).valid());
  EXPECT_EQ(test_support::read_file(victim), "precious");
}

TEST_F(LockFileTest, DirectoryInItsPlaceIsRefused) {
  fs::create_directory(our_lock_file());
  EXPECT_FALSE(named_mutex::create_or_open(mutex_name, false).valid());
}

TEST_F(LockFileTest, UnusualNameBytesMapToOnePlainFile) {
  named_mutex mutex = named_mutex::create_or_open("a/b c", false);
  ASSERT_TRUE(mutex.valid());
  EXPECT_TRUE(fs::is_regular_file(lock_file_of("a%2Fb%20c" + seam_.mutex_suffix())));
}

TEST(LockFilePlace, LiesInTheSystemDirectoryWhereOnlyItsAdministratorsMakeEntries) {
  // A seam with a system directory but no directory of its own for mutexes,
  // as the module runs.
  test_support::temp_dir root;
  test_seam seam;
  seam.system_directory = root.path();
  seam.mutex_name_suffix = test_support::unique_name("_place_");
  set_test_seam(&seam);
  {
    named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
    ASSERT_TRUE(mutex.valid());
    EXPECT_TRUE(fs::is_regular_file(root.file(std::string("velmora-mutex-") + mutex_name +
                                              seam.mutex_name_suffix + ".lock")));
    EXPECT_FALSE(fs::exists(std::string("/tmp/velmora-mutex-") + mutex_name + seam.mutex_name_suffix +
                            ".lock"));
  }
  set_test_seam(nullptr);
}

}  // namespace
}  // namespace velmora::platform

#endif  // _WIN32
