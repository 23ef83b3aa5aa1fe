// A copy of a file that keeps its holes, its mode and its owner, POSIX
// backend.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/posix/file_calls.h"
#include "platform/posix/file_error_posix.h"
#include "platform/posix/scoped_fd.h"

namespace velmora::platform {

namespace {

// The two files of a copy, open.
struct copy_ends {
  int in;
  const std::string& source;
  int out;
  const std::string& copy;
};

// Copies [from, to) of the source to the same offsets of the copy.
bool copy_range(const copy_ends& ends, off_t from, off_t to, std::vector<char>& buffer,
                file_error* error) {
  while (from < to) {
    const std::size_t want = static_cast<std::size_t>(to - from < static_cast<off_t>(buffer.size())
                                                          ? to - from
                                                          : static_cast<off_t>(buffer.size()));
    const ssize_t got = posix::read_file_at(ends.in, ends.source, buffer.data(), want, from, error);
    if (got < 0) return false;
    if (got == 0) return true;  // the source shrank meanwhile
    if (!posix::write_file_at(ends.out, ends.copy, buffer.data(), static_cast<std::size_t>(got),
                              from, error))
      return false;
    from += got;
  }
  return true;
}

// The bytes of the source into the copy at their own offsets, past the holes
// of a sparse file (SEEK_DATA, SEEK_HOLE), which stay holes in the copy; the
// size is set at the end.
bool copy_keeping_holes(const copy_ends& ends, off_t size, file_error* error) {
  std::vector<char> buffer(std::size_t{1} << 16);
  for (off_t at = 0; at < size;) {
    off_t data = ::lseek(ends.in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) data = at;                // no holes known here: all of it is data
    off_t hole = ::lseek(ends.in, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    if (!copy_range(ends, data, hole, buffer, error)) return false;
    at = hole;
  }
  return posix::resize_file(ends.out, ends.copy, size, error);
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

// The source is taken as it is, and looked at below. The copy is made new,
// owner-only until the source's access is given, so that nobody else reads it
// meanwhile, and held as a new file's writer holds it (see
// remove_if_abandoned).
constexpr posix::open_request source_request{O_RDONLY, posix::open_disposition::existing,
                                             posix::regular_check::by_caller};
constexpr posix::open_request copy_request{O_RDWR, posix::open_disposition::create_new,
                                           posix::regular_check::by_caller,
                                           posix::new_file_access::owner_only};

bool copy_into(const std::string& source, const std::string& copy, file_error* error) {
  const posix::scoped_fd in = posix::open_file(source, source_request, error);
  if (!in.valid()) return false;
  struct stat st {};
  if (!posix::query_file(in.get(), source, st, error)) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return posix::report_errno(source, error);
  }
  const posix::scoped_fd out = posix::open_file(copy, copy_request, error);
  if (!out.valid()) return false;
  copy_access(out.get(), st);
  const copy_ends ends{in.get(), source, out.get(), copy};
  return copy_keeping_holes(ends, st.st_size, error) && posix::commit_file(out.get(), copy, error);
}

}  // namespace

bool copy_file(const std::string& source, const std::string& copy, file_error* error) {
  if (copy_into(source, copy, error)) return true;
  ::unlink(copy.c_str());
  return false;
}

}  // namespace velmora::platform
