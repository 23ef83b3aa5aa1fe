// File streams, POSIX backend: stdio streams on descriptors opened here, with
// commit as fflush + fsync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/file_stream.h"
#include "platform/path_parts.h"
#include "platform/posix/file_calls.h"
#include "platform/posix/file_error_posix.h"
#include "platform/posix/new_file_mode.h"
#include "platform/posix/os_call.h"
#include "platform/posix/scoped_fd.h"
#include "platform/posix/stat_fields.h"

namespace velmora::platform {

namespace {

using posix::retry_interrupted;

std::FILE* stream_of(void* file) { return static_cast<std::FILE*>(file); }
int descriptor_of(void* file) { return ::fileno(stream_of(file)); }

posix::open_request request_for(file_stream::mode m) {
  switch (m) {
    case file_stream::mode::create_commit:
      return {O_RDWR, posix::open_disposition::create_or_truncate};
    case file_stream::mode::create_new_commit: return {O_RDWR, posix::open_disposition::create_new};
    case file_stream::mode::read_write: return {O_RDWR, posix::open_disposition::existing};
    case file_stream::mode::read_only: break;
  }
  return {O_RDONLY, posix::open_disposition::existing};
}

const char* stream_mode(file_stream::mode m) {
  switch (m) {
    case file_stream::mode::create_commit:
    case file_stream::mode::create_new_commit: return "w+b";
    case file_stream::mode::read_write: return "r+b";
    case file_stream::mode::read_only: return "rb";
  }
  return "rb";
}

// The create modes write a whole file in large pieces. Through the 4 KiB
// stdio buffer every piece after the first would go down as a 4 KiB write
// and a write of the rest, both off the piece's alignment, and the page cache
// would then hold the file in small pages, which are slower to commit and to
// free. Unbuffered, each write is one call at the offset the caller chose.
bool writes_whole_files(file_stream::mode m) {
  return m == file_stream::mode::create_commit || m == file_stream::mode::create_new_commit;
}

// Whether a replacement of `target` (whose status is `st`) may be owned by
// another member of its group: in a directory that shares its files with its
// group (new_file_mode.h), a store of that group that the group may read and
// write belongs to the group, whichever member last replaced it.
bool group_keeps_it(const std::string& target, const struct stat& st) {
  struct stat directory {};
  return ::stat(directory_of(target).c_str(), &directory) == 0 &&
         posix::shares_with_group(directory) && st.st_gid == directory.st_gid &&
         (st.st_mode & posix::group_shared_mode) == posix::group_shared_mode;
}

}  // namespace

file_stream file_stream::open(const std::string& path, mode m, file_error* error) {
  posix::scoped_fd fd = posix::open_file(path, request_for(m), error);
  if (!fd.valid()) return file_stream();
  std::FILE* file = ::fdopen(fd.get(), stream_mode(m));
  if (file == nullptr) {
    posix::report_errno(path, error);
    return file_stream();
  }
  static_cast<void>(fd.release());  // the stream closes it from now on
  if (writes_whole_files(m)) std::setvbuf(file, nullptr, _IONBF, 0);
  return file_stream(file, m, path);
}

bool file_stream::note_error() {
  error_ = posix::file_error_of(path_, errno);
  return false;
}

bool file_stream::note_fault(file_fault fault) {
  posix::set_errno_for(fault);
  return note_error();
}

bool file_stream::seek(std::uint64_t offset) {
  if (file_ == nullptr) return false;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  last_ = direction::none;  // a seek is itself the turn between directions
  if (fault(file_op::seek)) {
    failed_ = true;
    return false;
  }
  if (::fseeko(stream_of(file_), static_cast<off_t>(offset), SEEK_SET) == 0) return true;
  failed_ = true;  // pending output that could not be written
  return note_error();
}

std::uint64_t file_stream::size() {
  if (file_ == nullptr || fault(file_op::query)) return no_file_size;
  if (last_ == direction::writing && !flush_buffers()) return no_file_size;
  struct stat st {};
  if (::fstat(descriptor_of(file_), &st) != 0) return no_file_size;
  return static_cast<std::uint64_t>(st.st_size);
}

bool file_stream::attributes(file_attributes& out) {
  if (file_ == nullptr || fault(file_op::query)) return false;
  if (last_ == direction::writing && !flush_buffers()) return false;
  struct stat st {};
  if (::fstat(descriptor_of(file_), &st) != 0) return false;
  out = posix::attributes_of(st);
  return true;
}

bool file_stream::reserve(std::uint64_t size) {
  if (file_ == nullptr || fault(file_op::resize) || !flush_buffers()) return false;
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  const int fd = descriptor_of(file_);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (static_cast<std::uint64_t>(st.st_size) >= size) return true;
  int rc = 0;
  do {
    // It gives its error rather than setting errno; a signal may cut it short.
    rc = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  } while (rc == EINTR);
  if (rc == 0) return true;
  // A file system that cannot allocate ahead still enforces size limits on
  // the extension; the room itself is then only found while writing.
  if (rc != EOPNOTSUPP && rc != EINVAL) {
    errno = rc;
    return note_error();
  }
  return retry_interrupted([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) == 0 ||
         note_error();
}

bool file_stream::truncate(std::uint64_t size) {
  if (file_ == nullptr || fault(file_op::resize) || !flush_buffers()) return false;
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return retry_interrupted(
             [&] { return ::ftruncate(descriptor_of(file_), static_cast<off_t>(size)); }) == 0 ||
         note_error();
}

bool file_stream::adopt_access(const std::string& target) {
  if (file_ == nullptr) return false;
  struct stat wanted {};
  if (::stat(target.c_str(), &wanted) != 0) return false;
  const int fd = descriptor_of(file_);
  struct stat have {};
  if (::fstat(fd, &have) != 0) return false;
  // The owner first: a change of owner clears the set-id bits that the mode
  // then puts back.
  if (have.st_uid != wanted.st_uid || have.st_gid != wanted.st_gid) {
    const uid_t owner = have.st_uid != wanted.st_uid ? wanted.st_uid : static_cast<uid_t>(-1);
    if (::fchown(fd, owner, wanted.st_gid) != 0 &&
        !(errno == EPERM && group_keeps_it(target, wanted) &&
          ::fchown(fd, static_cast<uid_t>(-1), wanted.st_gid) == 0))
      return note_error();
  }
  return ::fchmod(fd, wanted.st_mode & 07777) == 0 || note_error();
}

bool file_stream::flush_commit() {
  if (file_ == nullptr || fault(file_op::commit)) return false;
  if (!flush_buffers()) return false;
  return retry_interrupted([&] { return ::fsync(descriptor_of(file_)); }) == 0 || note_error();
}

}  // namespace velmora::platform
