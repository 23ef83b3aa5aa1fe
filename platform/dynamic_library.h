// A loaded module, for hosts and tests that load velmora by its path, as a
// host download engine does. Win32: LoadLibraryA / GetProcAddress /
// FreeLibrary; POSIX: dlopen (RTLD_NOW | RTLD_LOCAL) / dlsym / dlclose.
#ifndef VELMORA_PLATFORM_DYNAMIC_LIBRARY_H
#define VELMORA_PLATFORM_DYNAMIC_LIBRARY_H

#include <string>
#include <utility>

namespace velmora::platform {

class dynamic_library {
 public:
  // Not loaded (loaded() is false).
  dynamic_library() noexcept = default;
  // The loaded module moves; `other` is left not loaded. The target's own
  // module is unloaded first.
  dynamic_library(dynamic_library&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)) {}
  dynamic_library& operator=(dynamic_library&& other) noexcept {
    if (this != &other) {
      unload();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  dynamic_library(const dynamic_library&) = delete;
  dynamic_library& operator=(const dynamic_library&) = delete;
  // Unloads the module (one reference of the system's count).
  ~dynamic_library() { unload(); }

  // Loads the module at `path`. On failure the result is not loaded() and
  // `error` tells why in the system's words.
  static dynamic_library load(const std::string& path, std::string& error);

  // Whether a module is loaded.
  bool loaded() const noexcept { return handle_ != nullptr; }

  // The address of the exported `name`, or null when it does not export it.
  void* symbol(const char* name) const noexcept;

  // Unloads now (the destructor does the same).
  void unload() noexcept;

 private:
  explicit dynamic_library(void* handle) noexcept : handle_(handle) {}
  void* handle_ = nullptr;  // an HMODULE, or dlopen's handle
};

// A function pointer from symbol(): the one place that casts an address to
// code, which the languages leave to the platform.
template <typename Function>
Function symbol_as(const dynamic_library& library, const char* name) noexcept {
  return reinterpret_cast<Function>(library.symbol(name));
}

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_DYNAMIC_LIBRARY_H
