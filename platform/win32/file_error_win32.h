// The Windows backend's one translation of a system error code into the
// platform's file_error: every failed file operation reports through it, with
// the name of the file it was on.
#ifndef VELMORA_PLATFORM_WIN32_FILE_ERROR_WIN32_H
#define VELMORA_PLATFORM_WIN32_FILE_ERROR_WIN32_H

#include <windows.h>

#include <string>

#include "platform/file_types.h"

namespace velmora::platform::win32 {

// Whether the failure `code` of a look at or an open of a path says that
// nothing is there: no entry of that name, no directory on the way, or a file
// on the way where a directory should be (ERROR_DIRECTORY, NTFS's
// STATUS_NOT_A_DIRECTORY). Every other failure (access denied, a sharing
// violation, a drive not ready, a network path or share out of reach, a name
// that a network redirector refuses while its server is away, short of
// memory, ...) tells nothing about the path, and may pass.
bool nothing_there(DWORD code) noexcept;

// What the error code `code` means for an operation on the file `path`: its
// kind, the system's message text and the path.
file_error file_error_of(const std::string& path, DWORD code);

// Fills `error` (when given) from GetLastError, which it leaves as it was,
// for an operation on `path`. Gives false, for callers that fail with it.
bool report_last_error(const std::string& path, file_error* error);

// Fills `error` (when given) for `path`, which names something other than a
// regular file; `what` says what it is instead (see file_kind.h). Gives false.
bool report_not_regular(const std::string& path, const std::string& what, file_error* error);

// Sets the last error as the OS would for the seam's fault.
void set_last_error_for(file_fault fault) noexcept;

}  // namespace velmora::platform::win32

#endif  // VELMORA_PLATFORM_WIN32_FILE_ERROR_WIN32_H
