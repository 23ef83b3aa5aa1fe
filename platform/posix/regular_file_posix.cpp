// Regular files for tools, POSIX backend.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/file_calls.h"
#include "platform/posix/file_kind.h"
#include "platform/posix/scoped_fd.h"
#include "platform/regular_file.h"
#include "platform/system_error.h"

namespace velmora::platform {

bool is_regular_file(const std::string& path, std::string& reason) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    reason = last_error_text();
    return false;
  }
  reason = posix::why_not_regular(st.st_mode);
  return reason.empty();
}

regular_file_reader regular_file_reader::open(const std::string& path, std::string& reason) {
  // The check before the open keeps devices from being opened at all; the
  // one on the open covers a file that was swapped meanwhile.
  if (!is_regular_file(path, reason)) return regular_file_reader();
  constexpr posix::open_request reader_request{O_RDONLY, posix::open_disposition::existing};
  file_error error;
  posix::scoped_fd fd = posix::open_file(path, reader_request, &error);
  if (!fd.valid()) {
    reason = error.text;
    return regular_file_reader();
  }
  return regular_file_reader(fd.release(), path);
}

std::ptrdiff_t regular_file_reader::read(void* buffer, std::size_t count, std::string& reason) {
  file_error error;
  const ssize_t got = posix::read_file(static_cast<int>(handle_), path_, buffer, count, &error);
  if (got < 0) reason = error.text;
  return got;
}

void regular_file_reader::close() noexcept {
  if (handle_ != closed) ::close(static_cast<int>(std::exchange(handle_, closed)));
}

}  // namespace velmora::platform
