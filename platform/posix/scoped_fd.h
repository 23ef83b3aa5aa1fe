// A move-only owner of one file descriptor: -1 owns nothing, anything else is
// closed when the owner goes, so that no path out of a function, the failed
// ones included, leaks a descriptor.
#ifndef VELMORA_PLATFORM_POSIX_SCOPED_FD_H
#define VELMORA_PLATFORM_POSIX_SCOPED_FD_H

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmora::platform::posix {

class scoped_fd {
 public:
  scoped_fd() noexcept = default;
  explicit scoped_fd(int fd) noexcept : fd_(fd) {}
  scoped_fd(scoped_fd&& other) noexcept : fd_(other.release()) {}
  scoped_fd& operator=(scoped_fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  scoped_fd(const scoped_fd&) = delete;
  scoped_fd& operator=(const scoped_fd&) = delete;
  ~scoped_fd() { reset(); }

  // Whether a descriptor is owned.
  bool valid() const noexcept { return fd_ >= 0; }
  // The descriptor, still owned (-1 when none is).
  int get() const noexcept { return fd_; }

  // Gives the descriptor up to the caller, who closes it.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

  // Closes what is held and takes `fd`. errno stays as it was: a caller that
  // reads errno after a failed call must learn of that call, not of this
  // close. No retry on EINTR: Linux frees the descriptor whatever close says,
  // and another thread may already have been given its number.
  void reset(int fd = -1) noexcept {
    const int old = std::exchange(fd_, fd);
    if (old < 0) return;
    const int saved = errno;
    ::close(old);
    errno = saved;
  }

 private:
  int fd_ = -1;
};

}  // namespace velmora::platform::posix

#endif  // VELMORA_PLATFORM_POSIX_SCOPED_FD_H
