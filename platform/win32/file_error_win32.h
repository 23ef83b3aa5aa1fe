// The Windows backend's one translation of a system error code into the
// platform's file_error.
#ifndef VELMORA_PLATFORM_WIN32_FILE_ERROR_WIN32_H
#define VELMORA_PLATFORM_WIN32_FILE_ERROR_WIN32_H

#include <windows.h>

#include "platform/file_types.h"

namespace velmora::platform::win32 {

// What the error code `code` means for a file operation, with the system's
// message text.
file_error file_error_of(DWORD code);

// Fills `error` (when given) from GetLastError, which it leaves as it was.
void report_last_error(file_error* error);

// Sets the last error as the OS would for the seam's fault.
void set_last_error_for(file_fault fault) noexcept;

}  // namespace velmora::platform::win32

#endif  // VELMORA_PLATFORM_WIN32_FILE_ERROR_WIN32_H
