// System error texts, POSIX backend.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/system_error.h"

namespace velmora::platform {

namespace {

// strerror_r comes in two forms; each gives the text its own way.
[[maybe_unused]] const char* text_of(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* text_of(const char* result, const char*) { return result; }

}  // namespace

std::string errno_text(int code) {
  char buffer[256] = {};
  return text_of(::strerror_r(code, buffer, sizeof buffer), buffer);
}

std::string last_error_text() { return errno_text(errno); }

std::string file_size_error_text(std::uint32_t code) { return errno_text(static_cast<int>(code)); }

}  // namespace velmora::platform
