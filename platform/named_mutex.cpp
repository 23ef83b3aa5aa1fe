// The handle's ownership of its mutex, the same on every platform; each
// backend adds creation, waiting, release and close.
#include "platform/platform.h"

namespace velmora::platform {

named_mutex::named_mutex(named_mutex&& other) noexcept : handle_(other.handle_) {
  other.handle_ = nullptr;
}

named_mutex& named_mutex::operator=(named_mutex&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

named_mutex::~named_mutex() { close(); }

}  // namespace velmora::platform
