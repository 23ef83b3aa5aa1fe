// Regular files for tools, Win32 backend.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/regular_file.h"
#include "platform/system_error.h"
#include "platform/win32/file_kind.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform {

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using win32::kind_of;

}  // namespace

bool is_regular_file(const std::string& path, std::string& reason) {
  // No access asked and backup semantics: this opens directories and
  // devices too, without reading or changing anything.
  const win32::scoped_file_handle file(::CreateFileA(path.c_str(), 0, share_all, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                                    nullptr));
  if (!file.valid()) {
    reason = last_error_text();
    return false;
  }
  reason = kind_of(file.get());
  return reason.empty();
}

regular_file_reader regular_file_reader::open(const std::string& path, std::string& reason) {
  if (!is_regular_file(path, reason)) return regular_file_reader();
  win32::scoped_file_handle file(
      ::CreateFileA(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    reason = last_error_text();
    return regular_file_reader();
  }
  reason = kind_of(file.get());
  if (!reason.empty()) return regular_file_reader();
  return regular_file_reader(reinterpret_cast<std::intptr_t>(file.release()));
}

std::ptrdiff_t regular_file_reader::read(void* buffer, std::size_t count, std::string& reason) {
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, asked, &got, nullptr)) {
    reason = last_error_text();
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

void regular_file_reader::close() noexcept {
  if (handle_ != closed) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, closed)));
}

}  // namespace velmora::platform
