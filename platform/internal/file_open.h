// What each backend's one open of a file (posix/file_calls.h,
// win32/file_calls.h) is asked for, in the terms both share: how it takes the
// file at the path, and who makes sure that it is a regular file. Every open
// of a file for its content goes through that one open: the streams', the
// version probe's, the regular-file reader's and those of a copy. Opens that
// only look at a path or lock a file (the named mutex's lock file, a sweep's
// test of a leftover, a directory synced after a rename, Win32's look at what
// a path names) read no content, and stay outside it as they stay outside the
// test seam's file faults.
#ifndef VELMORA_PLATFORM_INTERNAL_FILE_OPEN_H
#define VELMORA_PLATFORM_INTERNAL_FILE_OPEN_H

namespace velmora::platform::internal {

enum class open_disposition {
  existing,            // the file must be there
  create_or_truncate,  // made when absent, emptied when there
  create_new,          // made, and refused when anything has the name; held
                       // as being written while it is open (see
                       // remove_if_abandoned in file_ops.h)
  open_or_create,      // opened when there, made empty when absent
};

enum class regular_check {
  // The open refuses anything but a regular file (file_error::kind::
  // not_regular, with what it is), a directory that the system refuses to
  // open included. A file that the open made is one.
  on_open,
  // The open takes what is there; the caller looks at it (through the
  // backend's query of an open file) and decides.
  by_caller,
};

}  // namespace velmora::platform::internal

#endif  // VELMORA_PLATFORM_INTERNAL_FILE_OPEN_H
