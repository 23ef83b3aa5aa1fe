// Regular files for tools, Win32 backend.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/regular_file.h"
#include "platform/system_error.h"
#include "platform/win32/file_calls.h"
#include "platform/win32/file_kind.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform {

bool is_regular_file(const std::string& path, std::string& reason) {
  const win32::scoped_file_handle file = win32::open_to_look(path);
  if (!file.valid()) {
    reason = last_error_text();
    return false;
  }
  reason = win32::why_not_regular(file.get());
  return reason.empty();
}

regular_file_reader regular_file_reader::open(const std::string& path, std::string& reason) {
  if (!is_regular_file(path, reason)) return regular_file_reader();
  constexpr win32::open_request reader_request{
      GENERIC_READ, win32::open_disposition::existing, win32::regular_check::on_open,
      win32::sharing_violation::fails, FILE_FLAG_SEQUENTIAL_SCAN};
  file_error error;
  win32::scoped_file_handle file = win32::open_file(path, reader_request, &error);
  if (!file.valid()) {
    reason = error.text;
    return regular_file_reader();
  }
  return regular_file_reader(reinterpret_cast<std::intptr_t>(file.release()), path);
}

std::ptrdiff_t regular_file_reader::read(void* buffer, std::size_t count, std::string& reason) {
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
  DWORD got = 0;
  file_error error;
  if (!win32::read_file(reinterpret_cast<HANDLE>(handle_), path_, buffer, asked, got, &error)) {
    reason = error.text;
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

void regular_file_reader::close() noexcept {
  if (handle_ != closed) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, closed)));
}

}  // namespace velmora::platform
