// The Windows backend's file operations that the test seam can make fail, one
// function for each, as SQLite reaches every system call through one table:
// each asks the seam about its file first, and a fault that the seam gives
// fails the operation as the system would, its last error set. Nothing else
// in the backend asks the seam about a file (the streams' own operations ask
// through file_stream's fault()), so an operation made through these cannot
// forget it. Each reports a failure into `error`, when given, through
// file_error_win32.h, with the file's name, and leaves the last error as the
// failure set it.
#ifndef VELMORA_PLATFORM_WIN32_FILE_CALLS_H
#define VELMORA_PLATFORM_WIN32_FILE_CALLS_H

#include <windows.h>

#include <string>

#include "platform/file_types.h"
#include "platform/internal/file_open.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform::win32 {

using internal::open_disposition;
using internal::regular_check;

// What an open does when the system refuses it with a sharing violation.
enum class sharing_violation {
  fails,  // nothing more: the failure passes (file_error::kind::other)
  // Tries again, 50 times 2 ms apart: a replace of the file by another
  // process holds it for a moment with delete access that no open may
  // share. About 100 ms under Wine, and on Windows, where a pause lasts a
  // whole timer tick, up to about 0.8 s.
  waited_out,
};

struct open_request {
  DWORD access;  // GENERIC_READ, GENERIC_WRITE; READ_CONTROL, WRITE_DAC for the access list
  open_disposition disposition;
  regular_check check = regular_check::on_open;
  sharing_violation on_sharing_violation = sharing_violation::fails;
  DWORD hints = 0;  // FILE_FLAG_SEQUENTIAL_SCAN and the like
};

// file_op::open: the one open of a file for its content (CreateFileA). Every
// open shares reading, writing and deleting with other processes, so that
// another process's replace of the file goes through while this one has it
// open; only create_new keeps delete access to itself, which marks the file as
// being written (see remove_if_abandoned). An invalid handle on failure.
scoped_file_handle open_file(const std::string& path, const open_request& request,
                             file_error* error = nullptr);

// file_op::query: whether the open file `handle`, which is `path`, is a
// regular file (GetFileType and its basic information). False, with `error`
// saying what it is instead (file_error::kind::not_regular), when it is not.
bool query_file_kind(HANDLE handle, const std::string& path, file_error* error = nullptr);

// file_op::query: the open file's information (GetFileInformationByHandle:
// attributes, size; it also asks the volume for its serial number).
bool query_file(HANDLE handle, const std::string& path, BY_HANDLE_FILE_INFORMATION& information,
                file_error* error = nullptr);

// file_op::read: up to `count` bytes from the file's position into `buffer`;
// `got` says how many came (0 at its end). False when the read failed.
bool read_file(HANDLE handle, const std::string& path, void* buffer, DWORD count, DWORD& got,
               file_error* error = nullptr);

// file_op::write: all `count` bytes at the offset `at`. False when any could
// not be written.
bool write_file_at(HANDLE handle, const std::string& path, LONGLONG at, const void* bytes,
                   DWORD count, file_error* error = nullptr);

// file_op::resize: the end of the file moved to `size` bytes.
bool resize_file(HANDLE handle, const std::string& path, LONGLONG size,
                 file_error* error = nullptr);

// file_op::commit: the file's data committed to the disk (FlushFileBuffers).
bool commit_file(HANDLE handle, const std::string& path, file_error* error = nullptr);

// file_op::replace: whether the replace of `target` may begin (false, with
// the last error set, when the seam fails it); a replace asks before it
// touches either file.
bool may_replace(const std::string& target);

// file_op::replace_aside: ReplaceFileA(to, from, aside), which moves `to`
// aside to `aside` and then gives `from` its name. Where the seam fails it,
// it fails after its first rename, the old file aside and the replacement
// still under its own name, as ReplaceFileA may
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2).
bool replace_moving_aside(const std::string& to, const std::string& from, const std::string& aside);

// Beside them, a look at what a path names that reads and changes nothing,
// and that the seam leaves alone as it does the attribute query by path: no
// access asked, backup semantics, so that directories and devices open too.
// An invalid handle, with the last error set, when nothing can be opened.
scoped_file_handle open_to_look(const std::string& path);

}  // namespace velmora::platform::win32

#endif  // VELMORA_PLATFORM_WIN32_FILE_CALLS_H
