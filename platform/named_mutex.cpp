// The handle's ownership of its mutex, the same on every platform; each
// backend adds creation, waiting, release and close.
#include <utility>

#include "platform/platform.h"

namespace velmora::platform {

named_mutex::named_mutex(named_mutex&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      global_(std::exchange(other.global_, nullptr)),
      why_session_only_(std::move(other.why_session_only_)) {
  other.why_session_only_.clear();
}

named_mutex& named_mutex::operator=(named_mutex&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    global_ = std::exchange(other.global_, nullptr);
    why_session_only_ = std::move(other.why_session_only_);
    other.why_session_only_.clear();
  }
  return *this;
}

named_mutex::~named_mutex() { close(); }

}  // namespace velmora::platform
