// Loaded modules, Win32 backend.
#include <windows.h>

#include <string>
#include <utility>

#include "platform/dynamic_library.h"
#include "platform/system_error.h"

namespace velmora::platform {

dynamic_library dynamic_library::load(const std::string& path, std::string& error) {
  HMODULE module = ::LoadLibraryA(path.c_str());
  if (module == nullptr) {
    error = win32_error_text(::GetLastError());
    return dynamic_library();
  }
  return dynamic_library(module);
}

void* dynamic_library::symbol(const char* name) const noexcept {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void dynamic_library::unload() noexcept {
  if (void* handle = std::exchange(handle_, nullptr)) ::FreeLibrary(static_cast<HMODULE>(handle));
}

}  // namespace velmora::platform
