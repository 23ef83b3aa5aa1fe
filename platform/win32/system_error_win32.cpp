// System error texts, Win32 backend.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/system_error.h"

namespace velmora::platform {

std::string win32_error_text(unsigned long code) {
  char buffer[512] = {};
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

std::string errno_text(int code) { return std::strerror(code); }

std::string file_size_error_text(std::uint32_t code) { return win32_error_text(code); }

std::string last_error_text() {
  // Both are read first: formatting the message may change either.
  const DWORD code = ::GetLastError();
  const int error = errno;
  if (code != 0) return win32_error_text(code);
  return errno_text(error);
}

}  // namespace velmora::platform
