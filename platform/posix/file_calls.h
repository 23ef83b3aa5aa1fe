// The POSIX backend's file operations that the test seam can make fail, one
// function for each, as SQLite reaches every system call through one table:
// each asks the seam about its file first, and a fault that the seam gives
// fails the operation as the system would, errno set. Nothing else in the
// backend asks the seam about a file (the streams' own operations ask through
// file_stream's fault()), so an operation made through these cannot forget
// it. Each reports a failure into `error`, when given, through
// file_error_posix.h, with the file's name, and leaves errno as the failure
// set it. Interrupted calls are retried.
#ifndef VELMORA_PLATFORM_POSIX_FILE_CALLS_H
#define VELMORA_PLATFORM_POSIX_FILE_CALLS_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/file_types.h"
#include "platform/internal/file_open.h"
#include "platform/posix/scoped_fd.h"

namespace velmora::platform::posix {

using internal::open_disposition;
using internal::regular_check;

// The mode of a file that an open makes.
enum class new_file_access {
  by_directory,  // new_file_mode.h's, given at once
  owner_only,    // its owner's alone, until the caller gives it the one it is to have
};

struct open_request {
  int access;  // O_RDONLY or O_RDWR
  open_disposition disposition;
  regular_check check = regular_check::on_open;
  new_file_access created = new_file_access::by_directory;
};

// file_op::open: the one open of a file for its content. The open never waits
// on a FIFO or a device (O_NONBLOCK, taken off again once the check on the
// open finds a regular file), never makes a terminal the process's own
// (O_NOCTTY), and its descriptor goes to no program that the process starts
// (O_CLOEXEC). open_or_create opens an existing file without O_CREAT, which
// the kernel's protected_regular rule refuses on another user's file in a
// sticky directory even where the file may be opened. An invalid descriptor on
// failure.
scoped_fd open_file(const std::string& path, const open_request& request,
                    file_error* error = nullptr);

// file_op::query: the status of the open file `fd`, which is `path` (fstat).
bool query_file(int fd, const std::string& path, struct stat& status, file_error* error = nullptr);

// The look for the entry at `path` (stat, following links): found, with its
// status in `status`, or why not, in the terms of file_size_answer; the seam's
// size-lookup error stands in for the system's. A path holding a zero byte
// names another file, and finds nothing.
file_size_answer look_up_entry(const std::string& path, struct stat& status);

// True for the status of a regular file; otherwise false, and `error` says
// what `path` is instead (file_error::kind::not_regular).
bool is_regular(const struct stat& status, const std::string& path, file_error* error = nullptr);

// file_op::read: up to `count` bytes from the file's position: how many came
// (0 at its end), or -1.
ssize_t read_file(int fd, const std::string& path, void* buffer, std::size_t count,
                  file_error* error = nullptr);

// file_op::read: up to `count` bytes from `offset` (pread), as read_file.
ssize_t read_file_at(int fd, const std::string& path, void* buffer, std::size_t count, off_t offset,
                     file_error* error = nullptr);

// file_op::write: all `count` bytes at `offset` (pwrite until they are
// written). False when any could not be.
bool write_file_at(int fd, const std::string& path, const void* bytes, std::size_t count,
                   off_t offset, file_error* error = nullptr);

// file_op::resize: the file cut or extended to `size` bytes (ftruncate).
bool resize_file(int fd, const std::string& path, off_t size, file_error* error = nullptr);

// file_op::commit: the file's data committed to the disk (fsync).
bool commit_file(int fd, const std::string& path, file_error* error = nullptr);

// file_op::replace: `target` made to name what `source` names, in one step
// (rename); the seam is asked about `target`.
bool rename_over(const std::string& source, const std::string& target);

// file_op::sync_directory: the directory's entries committed to the disk, which
// a rename in it needs to last (open, then fsync).
bool sync_directory(const std::string& directory);

}  // namespace velmora::platform::posix

#endif  // VELMORA_PLATFORM_POSIX_FILE_CALLS_H
