// The POSIX backend's one way of making a system call and reading its result:
// interrupted calls are retried, and failure is reported as a plain value, so
// no errno ever leaves the backend.
#ifndef VELMORA_PLATFORM_POSIX_OS_CALL_H
#define VELMORA_PLATFORM_POSIX_OS_CALL_H

#include <cerrno>

namespace velmora::platform::posix {

// Calls `call` until it is not interrupted by a signal; gives its result
// (negative on failure, errno then tells why).
template <typename Call>
auto retry_interrupted(Call call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// Whether the last failed call failed because of `error`.
inline bool failed_with(int error) noexcept { return errno == error; }

}  // namespace velmora::platform::posix

#endif  // VELMORA_PLATFORM_POSIX_OS_CALL_H
