// The POSIX named mutex's lock file: made as the store is (its owner's, or
// its directory's group's), and refused when someone planted anything but a
// plain regular file under its name.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/stat.h>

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

// A lock file is made as the store is: for its owner alone, or, in a
// directory with its set-group-id bit, for the directory's group as well;
// whatever the umask, and never for every user.
TEST_F(LockFileTest, CreatedLockFileIsItsOwnersOrItsDirectorysGroups) {
  const std::string directory = test_support::join_path(seam_.root(), "mutex");
  const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
  const fs::perms group = owner | fs::perms::group_read | fs::perms::group_write;
  struct {
    const char* name;
    bool set_group_id;
    fs::perms expected;
  } const cases[] = {
      {"plain directory", false, owner},
      {"set-group-id directory", true, group},
  };
  const mode_t umask_before = ::umask(077);  // as strict as a umask gets
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(our_lock_file());
    fs::permissions(directory, fs::perms::set_gid,
                    c.set_group_id ? fs::perm_options::add : fs::perm_options::remove);
    named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
    ASSERT_TRUE(mutex.valid());
    const fs::file_status status = fs::symlink_status(our_lock_file());
    ASSERT_TRUE(fs::is_regular_file(status));
    EXPECT_EQ(status.permissions() & fs::perms::all, c.expected);
  }
  ::umask(umask_before);
  fs::permissions(directory, fs::perms::set_gid, fs::perm_options::remove);
}

TEST_F(LockFileTest, ExistingLockFileIsOpenedAsItIs) {
  ASSERT_TRUE(test_support::write_file(our_lock_file(), ""));
  fs::permissions(our_lock_file(), fs::perms::owner_read | fs::perms::owner_write);
  named_mutex mutex = named_mutex::create_or_open(mutex_name, true);
  ASSERT_TRUE(mutex.valid());
  EXPECT_TRUE(mutex.release()) << "no other process holds it, so this call created it";
  EXPECT_EQ(fs::status(our_lock_file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write)
      << "only a file we create gets the mode of the rule";
}

TEST_F(LockFileTest, AbandonmentMarkerIsTheFileFirstByte) {
  // The marker is the file's own byte, which is what lets another process
  // learn that an owner thread ended. A normal wait and release write nothing.
  ASSERT_TRUE(test_support::write_file(our_lock_file(), ""));
  named_mutex mutex = named_mutex::create_or_open(mutex_name, false);
  ASSERT_TRUE(mutex.valid());
  ASSERT_EQ(mutex.wait(), named_mutex::wait_result::acquired);
  ASSERT_TRUE(mutex.release());
  EXPECT_EQ(test_support::read_file(our_lock_file()), "")
      << "an ordinary ownership leaves no trace";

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
    EXPECT_TRUE(fs::is_regular_file(
        root.file(std::string("velmora-mutex-") + mutex_name + seam.mutex_name_suffix + ".lock")));
    EXPECT_FALSE(fs::exists(std::string("/tmp/velmora-mutex-") + mutex_name +
                            seam.mutex_name_suffix + ".lock"));
  }
  set_test_seam(nullptr);
}

}  // namespace
}  // namespace velmora::platform

#endif  // _WIN32
