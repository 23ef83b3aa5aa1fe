// Loaded modules, Win32 backend.
#include <windows.h>

#include <string>
#include <utility>

#include "platform/dynamic_library.h"

namespace velmora::platform {

namespace {

std::string system_message(DWORD error) {
  char buffer[512] = {};
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return "error " + std::to_string(error) + (text.empty() ? "" : ": " + text);
}

}  // namespace

dynamic_library dynamic_library::load(const std::string& path, std::string& error) {
  HMODULE module = ::LoadLibraryA(path.c_str());
  if (module == nullptr) {
    error = system_message(::GetLastError());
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
