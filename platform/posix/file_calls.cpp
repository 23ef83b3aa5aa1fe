#include "platform/posix/file_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/internal/seam.h"
#include "platform/posix/file_error_posix.h"
#include "platform/posix/file_kind.h"
#include "platform/posix/new_file_mode.h"
#include "platform/posix/os_call.h"
#include "platform/posix/stat_fields.h"

namespace velmora::platform::posix {

namespace {

// The one question to the seam: true, with errno set as the system would,
// when `op` on `path` is to fail.
bool seam_fails(file_op op, const std::string& path) {
  const file_fault fault = internal::seam_file_fault(op, path);
  if (fault == file_fault::none) return false;
  set_errno_for(fault);
  return true;
}

// What is there is opened without waiting (O_NONBLOCK); a file made new
// cannot be a FIFO or a device, and needs no such care.
int flags_for(const open_request& request) {
  const int flags = request.access | O_CLOEXEC | O_NOCTTY;
  switch (request.disposition) {
    case open_disposition::existing:
    case open_disposition::open_or_create: return flags | O_NONBLOCK;
    case open_disposition::create_or_truncate: return flags | O_NONBLOCK | O_CREAT | O_TRUNC;
    case open_disposition::create_new: return flags | O_CREAT | O_EXCL;
  }
  return flags | O_NONBLOCK;
}

int open_with(const std::string& path, int flags) {
  return retry_interrupted([&] { return ::open(path.c_str(), flags, owner_only_mode); });
}

// An existing file is opened without O_CREAT; one that appears between the
// two opens is opened on the next round. A path that keeps answering neither
// (a link to nothing) is opened as before the protected_regular rule, by
// O_CREAT alone.
scoped_fd open_or_create(const std::string& path, int flags, bool& created) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    scoped_fd fd(open_with(path, flags));
    if (fd.valid() || errno != ENOENT) return fd;
    fd = scoped_fd(open_with(path, flags | O_CREAT | O_EXCL));
    created = fd.valid();
    if (fd.valid() || errno != EEXIST) return fd;
  }
  return scoped_fd(open_with(path, flags | O_CREAT));
}

// The system's open for `request`; `created` tells whether it made the file.
scoped_fd open_as_asked(const std::string& path, const open_request& request, bool& created) {
  const int flags = flags_for(request);
  switch (request.disposition) {
    case open_disposition::open_or_create: return open_or_create(path, flags, created);
    case open_disposition::create_new: created = true; break;
    case open_disposition::create_or_truncate: {
      struct stat before {};
      created = ::lstat(path.c_str(), &before) != 0;
      break;
    }
    case open_disposition::existing: break;
  }
  return scoped_fd(open_with(path, flags));
}

// The check on the open: a regular file, which is then read and written as
// one, waiting where a read or write must.
bool keep_if_regular(int fd, const std::string& path, file_error* error) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return report_errno(path, error);
  if (!is_regular(status, path, error)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return report_errno(path, error);
  return true;
}

}  // namespace

scoped_fd open_file(const std::string& path, const open_request& request, file_error* error) {
  if (seam_fails(file_op::open, path)) {
    report_errno(path, error);
    return {};
  }
  bool created = false;
  scoped_fd fd = open_as_asked(path, request, created);
  const bool mode_given = !created || request.created == new_file_access::owner_only ||
                          (fd.valid() && give_new_file_mode(fd.get(), path));
  if (!fd.valid() || !mode_given) {
    report_errno(path, error);
    return {};
  }
  if (request.disposition == open_disposition::create_new) {
    // The writer of a new file holds a lock on it while it is open: how a
    // sweep of leftovers tells a file still being written (see
    // remove_if_abandoned). Nobody else can hold one on a file just made.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    return fd;
  }
  if (request.check == regular_check::on_open && !keep_if_regular(fd.get(), path, error)) return {};
  return fd;
}

bool query_file(int fd, const std::string& path, struct stat& status, file_error* error) {
  if (seam_fails(file_op::query, path) || ::fstat(fd, &status) != 0)
    return report_errno(path, error);
  return true;
}

bool is_regular(const struct stat& status, const std::string& path, file_error* error) {
  return S_ISREG(status.st_mode) ||
         report_not_regular(path, why_not_regular(status.st_mode), error);
}

ssize_t read_file(int fd, const std::string& path, void* buffer, std::size_t count,
                  file_error* error) {
  const ssize_t got = seam_fails(file_op::read, path)
                          ? -1
                          : retry_interrupted([&] { return ::read(fd, buffer, count); });
  if (got < 0) report_errno(path, error);
  return got;
}

ssize_t read_file_at(int fd, const std::string& path, void* buffer, std::size_t count, off_t offset,
                     file_error* error) {
  const ssize_t got = seam_fails(file_op::read, path)
                          ? -1
                          : retry_interrupted([&] { return ::pread(fd, buffer, count, offset); });
  if (got < 0) report_errno(path, error);
  return got;
}

bool write_file_at(int fd, const std::string& path, const void* bytes, std::size_t count,
                   off_t offset, file_error* error) {
  if (seam_fails(file_op::write, path)) return report_errno(path, error);
  const char* const start = static_cast<const char*>(bytes);
  for (std::size_t put = 0; put < count;) {
    const ssize_t n = retry_interrupted(
        [&] { return ::pwrite(fd, start + put, count - put, offset + static_cast<off_t>(put)); });
    if (n <= 0) return report_errno(path, error);
    put += static_cast<std::size_t>(n);
  }
  return true;
}

bool resize_file(int fd, const std::string& path, off_t size, file_error* error) {
  if (seam_fails(file_op::resize, path) ||
      retry_interrupted([&] { return ::ftruncate(fd, size); }) != 0)
    return report_errno(path, error);
  return true;
}

bool commit_file(int fd, const std::string& path, file_error* error) {
  if (seam_fails(file_op::commit, path) || retry_interrupted([&] { return ::fsync(fd); }) != 0)
    return report_errno(path, error);
  return true;
}

bool rename_over(const std::string& source, const std::string& target) {
  return !seam_fails(file_op::replace, target) && ::rename(source.c_str(), target.c_str()) == 0;
}

bool sync_directory(const std::string& directory) {
  if (seam_fails(file_op::sync_directory, directory)) return false;
  const scoped_fd fd(retry_interrupted(
      [&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) return false;
  return retry_interrupted([&] { return ::fsync(fd.get()); }) == 0;
}

file_size_answer look_up_entry(const std::string& path, struct stat& status) {
  if (path.find('\0') != std::string::npos) return {};
  int code = static_cast<int>(internal::seam_size_lookup_error(path));
  if (code == 0 && retry_interrupted([&] { return ::stat(path.c_str(), &status); }) != 0)
    code = errno;
  if (code == 0) return file_size_answer::found_with(size_of(status));
  if (nothing_there(code)) return {};
  return file_size_answer::unknown_because(static_cast<std::uint32_t>(code));
}

}  // namespace velmora::platform::posix
