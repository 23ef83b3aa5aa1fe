// Why a call into the system failed, in the system's own words, for tools
// that tell a person what went wrong.
#ifndef VELMORA_PLATFORM_SYSTEM_ERROR_H
#define VELMORA_PLATFORM_SYSTEM_ERROR_H

#include <cstdint>
#include <string>

namespace velmora::platform {

// The reason of the calling thread's last failed call: POSIX: strerror of
// errno ("No such file or directory"); Win32: the message text of
// GetLastError with its number ("error 2: The system cannot find the file
// specified."), or errno's text when GetLastError holds none (a C library
// call that failed before reaching the system). Read it right after the
// failure, before another call can change it.
std::string last_error_text();

// The C library's text for one errno value ("No such file or directory").
std::string errno_text(int code);

// The text of the system's error code as file_size_answer::error holds it:
// errno_text on POSIX, win32_error_text on Win32.
std::string file_size_error_text(std::uint32_t code);

#ifdef _WIN32
// The message text of one Win32 error code, in the form above.
std::string win32_error_text(unsigned long code);
#endif

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_SYSTEM_ERROR_H
