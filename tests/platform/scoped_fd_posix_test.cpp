// The POSIX descriptor owner, and the backend's opens that fail halfway:
// each of them leaves this process with the descriptors it had before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "platform/file_ops.h"
#include "platform/file_stream.h"
#include "platform/platform.h"
#include "platform/posix/lock_file.h"
#include "platform/posix/scoped_fd.h"
#include "platform/regular_file.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform::posix {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// The number of descriptors this process has open.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    static_cast<void>(entry);
    ++count;
  }
  return count;
}

TEST(ScopedFd, ClosesWhenItGoesAndOnReset) {
  const int first = open_null();
  const int second = open_null();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  {
    scoped_fd fd(first);
    EXPECT_TRUE(fd.valid());
    EXPECT_EQ(fd.get(), first);
    fd.reset(second);
    EXPECT_FALSE(is_open(first));
    EXPECT_TRUE(is_open(second));
  }
  EXPECT_FALSE(is_open(second));
  EXPECT_FALSE(scoped_fd().valid());
  EXPECT_EQ(scoped_fd().get(), -1);
}

TEST(ScopedFd, ReleaseHandsOverWithoutClosing) {
  const int raw = open_null();
  ASSERT_GE(raw, 0);
  {
    scoped_fd fd(raw);
    EXPECT_EQ(fd.release(), raw);
    EXPECT_FALSE(fd.valid());
  }
  EXPECT_TRUE(is_open(raw));
  ::close(raw);
}

TEST(ScopedFd, MovesTakeOwnershipAndCloseWhatTheTargetHeld) {
  const int first = open_null();
  const int second = open_null();
  scoped_fd a(first);
  scoped_fd b(second);
  b = std::move(a);
  EXPECT_FALSE(a.valid()) << "what was moved from owns nothing";
  EXPECT_EQ(b.get(), first);
  EXPECT_FALSE(is_open(second));
  scoped_fd& same = b;
  b = std::move(same);
  EXPECT_TRUE(is_open(first)) << "a move onto itself keeps the descriptor";
  scoped_fd c(std::move(b));
  EXPECT_EQ(c.get(), first);
}

TEST(ScopedFd, CloseKeepsErrno) {
  // A number that names no open descriptor: its close fails with EBADF.
  const int raw = open_null();
  ASSERT_GE(raw, 0);
  ::close(raw);
  scoped_fd fd(raw);
  errno = ENOENT;
  fd.reset();
  EXPECT_EQ(errno, ENOENT);
}

// -----------------------------------------------------------------------------

class DescriptorLeakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    fifo_ = dir_.file("fifo");
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    file_ = dir_.file("file");
    ASSERT_TRUE(test_support::write_file(file_, "12345678"));
  }
  test_support::seam_scope seam_;
  test_support::temp_dir dir_;
  std::string fifo_;
  std::string file_;
};

TEST_F(DescriptorLeakTest, EveryOpenThatFailsHalfwayClosesWhatItOpened) {
  const std::string linked = dir_.file("linked");
  ASSERT_EQ(::link(file_.c_str(), linked.c_str()), 0);
  const struct {
    const char* what;
    std::function<bool()> fails;  // true when the call failed as it should
  } cases[] = {
      {"the probe of a FIFO",
       [&] {
         char head[8];
         return !probe_open_read(fifo_, head, sizeof head).has_value();
       }},
      {"the probe of a directory",
       [&] {
         char head[8];
         return !probe_open_read(dir_.path(), head, sizeof head).has_value();
       }},
      {"a stream on a FIFO",
       [&] { return !file_stream::open(fifo_, file_stream::mode::read_only).is_open(); }},
      {"a stream on a directory",
       [&] { return !file_stream::open(dir_.path(), file_stream::mode::read_only).is_open(); }},
      {"a new stream where a file is",
       [&] { return !file_stream::open(file_, file_stream::mode::create_new_commit).is_open(); }},
      {"the removal of a FIFO left by a dead writer", [&] { return !remove_if_abandoned(fifo_); }},
      {"a lock file with a second link", [&] { return !open_lock_file(linked).valid(); }},
      {"a lock file that is a FIFO", [&] { return !open_lock_file(fifo_).valid(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = open_descriptors();
    EXPECT_TRUE(c.fails());
    EXPECT_EQ(open_descriptors(), before);
  }
}

TEST_F(DescriptorLeakTest, OpensThatSucceedCloseWhenDone) {
  const std::string copy = dir_.file("copy");
  const struct {
    const char* what;
    std::function<bool()> works;
  } cases[] = {
      {"the probe of a file",
       [&] {
         char head[8];
         return probe_open_read(file_, head, sizeof head) == 8u;
       }},
      {"a replace, with the directory's sync",
       [&] {
         return test_support::write_file(copy, "new") &&
                replace_file(copy, file_) == replace_result::replaced;
       }},
      {"a listing", [&] { return directory_entries(dir_.path(), "fi", "").size() == 2; }},
      {"a regular file read",
       [&] {
         std::string reason;
         return regular_file_reader::open(file_, reason).is_open();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = open_descriptors();
    EXPECT_TRUE(c.works());
    EXPECT_EQ(open_descriptors(), before);
  }
}

}  // namespace
}  // namespace velmora::platform::posix
