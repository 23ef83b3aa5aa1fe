// A copy of a file that keeps its holes, its mode and its owner, POSIX
// backend.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/internal/seam.h"
#include "platform/posix/file_error_posix.h"
#include "platform/posix/os_call.h"
#include "platform/posix/scoped_fd.h"

namespace velmora::platform {

namespace {

using posix::retry_interrupted;

// What the seam makes of `op` on `path`: true, with errno set as the system
// would, when it is to fail.
bool faulted(file_op op, const std::string& path) {
  const file_fault fault = internal::seam_file_fault(op, path);
  if (fault == file_fault::none) return false;
  posix::set_errno_for(fault);
  return true;
}

// Copies [from, to) of `in` to the same offsets of `out`.
bool copy_range(int in, int out, off_t from, off_t to, const std::string& source,
                const std::string& copy, std::vector<char>& buffer) {
  while (from < to) {
    const std::size_t want = static_cast<std::size_t>(
        to - from < static_cast<off_t>(buffer.size()) ? to - from : static_cast<off_t>(buffer.size()));
    if (faulted(file_op::read, source)) return false;
    const ssize_t got = retry_interrupted([&] { return ::pread(in, buffer.data(), want, from); });
    if (got < 0) return false;
    if (got == 0) return true;  // the source shrank meanwhile
    if (faulted(file_op::write, copy)) return false;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = retry_interrupted(
          [&] { return ::pwrite(out, buffer.data() + put, static_cast<std::size_t>(got - put), from + put); });
      if (n <= 0) return false;
      put += n;
    }
    from += got;
  }
  return true;
}

// The bytes of `in` into `out` at their own offsets, past the holes of a
// sparse file (SEEK_DATA, SEEK_HOLE), which stay holes in `out`; the size
// is set at the end.
bool copy_keeping_holes(int in, int out, off_t size, const std::string& source,
                        const std::string& copy) {
  std::vector<char> buffer(std::size_t{1} << 16);
  for (off_t at = 0; at < size;) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) data = at;                // no holes known here: all of it is data
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    if (!copy_range(in, out, data, hole, source, copy, buffer)) return false;
    at = hole;
  }
  if (faulted(file_op::resize, copy)) return false;
  return retry_interrupted([&] { return ::ftruncate(out, size); }) == 0;
}

// The source's mode bits, and its owner and group where this process may
// give them; the mode at least, so that the copy is never readable by more
// users than the source.
void copy_access(int out, const struct stat& st) {
  const bool owner_given = ::fchown(out, st.st_uid, st.st_gid) == 0 ||
                           ::fchown(out, static_cast<uid_t>(-1), st.st_gid) == 0;
  const bool mode_given = ::fchmod(out, st.st_mode & 07777) == 0;
  // Neither failure widens access: made owner-only, the copy is read by no
  // more users than the source either way.
  static_cast<void>(owner_given);
  static_cast<void>(mode_given);
}

bool copy_into(const std::string& source, const std::string& copy) {
  if (faulted(file_op::open, source)) return false;
  const posix::scoped_fd in(retry_interrupted(
      [&] { return ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
  if (!in.valid()) return false;
  struct stat st {};
  if (faulted(file_op::query, source) || ::fstat(in.get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  if (faulted(file_op::open, copy)) return false;
  // Owner-only until the source's access is given: nobody else reads it
  // meanwhile.
  const posix::scoped_fd out(retry_interrupted([&] {
    return ::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  }));
  if (!out.valid()) return false;
  // Held as a new file's writer holds it (see remove_if_abandoned).
  ::flock(out.get(), LOCK_EX | LOCK_NB);
  copy_access(out.get(), st);
  if (!copy_keeping_holes(in.get(), out.get(), st.st_size, source, copy)) return false;
  if (faulted(file_op::commit, copy)) return false;
  return retry_interrupted([&] { return ::fsync(out.get()); }) == 0;
}

}  // namespace

bool copy_file(const std::string& source, const std::string& copy, file_error* error) {
  if (copy_into(source, copy)) return true;
  posix::report_errno(error);
  ::unlink(copy.c_str());  // errno stays for the caller: report_errno put it back
  return false;
}

}  // namespace velmora::platform
