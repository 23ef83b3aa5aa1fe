// The POSIX backend's one translation of errno into the platform's
// file_error: every failed file operation reports through it, with the name
// of the file it was on.
#ifndef VELMORA_PLATFORM_POSIX_FILE_ERROR_POSIX_H
#define VELMORA_PLATFORM_POSIX_FILE_ERROR_POSIX_H

#include <string>

#include "platform/file_types.h"

namespace velmora::platform::posix {

// Whether the failure `code` of a look at or an open of a path says that
// nothing is there: no entry of that name, or a file on the way where a
// directory should be. Every other failure (EACCES on a directory that this
// user may not search, EIO, ELOOP, ENOMEM, EOVERFLOW, a network file system
// out of reach, ...) tells nothing about the path, and may pass.
bool nothing_there(int code) noexcept;

// What the error number `code` means for an operation on the file `path`:
// its kind, the system's text and the path.
file_error file_error_of(const std::string& path, int code);

// Fills `error` (when given) from the current errno, for an operation on
// `path`; errno stays as it was. Gives false, for callers that fail with it.
bool report_errno(const std::string& path, file_error* error);

// Fills `error` (when given) for `path`, which names something other than a
// regular file; `what` says what it is instead (see file_kind.h). Gives false.
bool report_not_regular(const std::string& path, const char* what, file_error* error);

// Sets errno as the system would for the seam's fault.
void set_errno_for(file_fault fault) noexcept;

}  // namespace velmora::platform::posix

#endif  // VELMORA_PLATFORM_POSIX_FILE_ERROR_POSIX_H
