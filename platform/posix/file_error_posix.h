// The POSIX backend's one translation of errno into the platform's file_error.
#ifndef VELMORA_PLATFORM_POSIX_FILE_ERROR_POSIX_H
#define VELMORA_PLATFORM_POSIX_FILE_ERROR_POSIX_H

#include "platform/file_types.h"

namespace velmora::platform::posix {

// What the error number `code` means for a file operation.
file_error file_error_of(int code);

// Fills `error` (when given) from the current errno.
void report_errno(file_error* error);

// Sets errno as the OS would for the seam's fault.
void set_errno_for(file_fault fault) noexcept;

}  // namespace velmora::platform::posix

#endif  // VELMORA_PLATFORM_POSIX_FILE_ERROR_POSIX_H
