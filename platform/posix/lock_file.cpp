#include "platform/posix/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/file_error_posix.h"
#include "platform/posix/new_file_mode.h"
#include "platform/posix/os_call.h"
#include "platform/posix/scoped_fd.h"

namespace velmora::platform::posix {

namespace {

constexpr const char file_prefix[] = "velmora-mutex-";
constexpr const char file_suffix[] = ".lock";

// Creating and opening may race with another process doing the same; a few
// rounds settle it, more would mean something keeps deleting the file.
constexpr int open_attempts = 16;

bool is_plain_name_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

struct flock byte_range(lock_byte byte, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(byte);
  range.l_len = 1;
  range.l_pid = 0;  // OFD locks require 0
  return range;
}

scoped_fd open_existing(const char* path) {
  return scoped_fd(
      retry_interrupted([&] { return ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC); }));
}

// The lock file is made as the store is (new_file_mode.h): usable by the
// store's group where the directory shares with its group, else by its
// owner alone, whatever the umask. Whoever may not open it could not use the
// store either.
scoped_fd create_absent(const char* path) {
  scoped_fd fd(retry_interrupted([&] {
    return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, owner_only_mode);
  }));
  if (fd.valid()) give_new_file_mode(fd.get(), path);
  return fd;
}

// A lock file that another user could have planted as a link to a file of
// ours would let them make us write our marker byte into it.
bool is_plain_regular_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

}  // namespace

std::string lock_file_path(const std::string& directory, const std::string& name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string path = directory.empty() ? system_directory() : directory;
  path += '/';
  path += file_prefix;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_plain_name_byte(c)) {
      path += ch;
    } else {
      path += '%';
      path += hex[c >> 4];
      path += hex[c & 0x0F];
    }
  }
  path += file_suffix;
  return path;
}

scoped_fd open_lock_file(const std::string& path, std::string* why) {
  const auto refuse = [&](const std::string& reason) {
    if (why != nullptr) *why = "the lock file " + path + " " + reason;
    return scoped_fd();
  };
  // An existing file is opened without O_CREAT: the kernel's protected_regular
  // rule refuses O_CREAT on another user's file in a sticky directory even
  // when the file itself may be opened.
  for (int attempt = 0; attempt < open_attempts; ++attempt) {
    scoped_fd fd = open_existing(path.c_str());
    if (!fd.valid() && failed_with(ENOENT)) {
      fd = create_absent(path.c_str());
      if (!fd.valid() && failed_with(EEXIST)) continue;  // another process created it first
    }
    if (!fd.valid()) return refuse("cannot be opened: " + file_error_of(path, errno).text);
    if (!is_plain_regular_file(fd.get())) return refuse("is not a plain regular file of its own");
    return fd;
  }
  return refuse("keeps being replaced while it is opened");
}

bool lock_range(int fd, lock_byte byte, lock_kind kind, lock_wait wait) {
  struct flock range = byte_range(byte, kind == lock_kind::exclusive ? F_WRLCK : F_RDLCK);
  const int command = wait == lock_wait::block ? F_OFD_SETLKW : F_OFD_SETLK;
  return retry_interrupted([&] { return ::fcntl(fd, command, &range); }) == 0;
}

void unlock_range(int fd, lock_byte byte) {
  struct flock range = byte_range(byte, F_UNLCK);
  retry_interrupted([&] { return ::fcntl(fd, F_OFD_SETLK, &range); });
}

bool others_lock(int fd, lock_byte byte) {
  struct flock range = byte_range(byte, F_WRLCK);
  if (retry_interrupted([&] { return ::fcntl(fd, F_OFD_GETLK, &range); }) != 0) return true;
  return range.l_type != F_UNLCK;
}

void marker_byte::attach(int fd) noexcept { fd_ = fd; }

char marker_byte::read() const noexcept {
  const auto offset = static_cast<off_t>(lock_byte::ownership);
  char marker = free_marker;
  if (retry_interrupted([&] { return ::pread(fd_, &marker, 1, offset); }) != 1) return free_marker;
  return marker;
}

void marker_byte::write(char marker) noexcept {
  // A lost marker only weakens the "abandoned" report, never the exclusion.
  const auto offset = static_cast<off_t>(lock_byte::ownership);
  retry_interrupted([&] { return ::pwrite(fd_, &marker, 1, offset); });
}

}  // namespace velmora::platform::posix
