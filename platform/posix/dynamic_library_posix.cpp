// Loaded modules, POSIX backend.
#include <dlfcn.h>

#include <string>
#include <utility>

#include "platform/dynamic_library.h"

namespace velmora::platform {

dynamic_library dynamic_library::load(const std::string& path, std::string& error) {
  // RTLD_LOCAL: the module's symbols never stand in for the host's own.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : "dlopen failed";
    return dynamic_library();
  }
  return dynamic_library(handle);
}

void* dynamic_library::symbol(const char* name) const noexcept {
  if (handle_ == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

void dynamic_library::unload() noexcept {
  if (void* handle = std::exchange(handle_, nullptr)) ::dlclose(handle);
}

}  // namespace velmora::platform
