// Regular files for tools, POSIX backend.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/file_kind.h"
#include "platform/posix/os_call.h"
#include "platform/posix/scoped_fd.h"
#include "platform/regular_file.h"
#include "platform/system_error.h"

namespace velmora::platform {

using posix::kind_of;

bool is_regular_file(const std::string& path, std::string& reason) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    reason = last_error_text();
    return false;
  }
  reason = kind_of(st.st_mode);
  return reason.empty();
}

regular_file_reader regular_file_reader::open(const std::string& path, std::string& reason) {
  // The check before the open keeps devices from being opened at all; the
  // one after it covers a file that was swapped meanwhile. O_NONBLOCK lets
  // the open of a FIFO return at once.
  if (!is_regular_file(path, reason)) return regular_file_reader();
  posix::scoped_fd fd(posix::retry_interrupted(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!fd.valid()) {
    reason = last_error_text();
    return regular_file_reader();
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    reason = last_error_text();
    return regular_file_reader();
  }
  reason = kind_of(st.st_mode);
  if (!reason.empty()) return regular_file_reader();
  return regular_file_reader(fd.release());
}

std::ptrdiff_t regular_file_reader::read(void* buffer, std::size_t count, std::string& reason) {
  const ssize_t got = posix::retry_interrupted(
      [&] { return ::read(static_cast<int>(handle_), buffer, count); });
  if (got < 0) reason = last_error_text();
  return got;
}

void regular_file_reader::close() noexcept {
  if (handle_ != closed) ::close(static_cast<int>(std::exchange(handle_, closed)));
}

}  // namespace velmora::platform
