// Files, directories and process services, Windows backend.
#include <windows.h>

#include <climits>
#include <cstdint>
#include <string>

#include "platform/internal/seam.h"
#include "platform/platform.h"
#include "platform/win32/file_error_win32.h"
#include "platform/win32/file_kind.h"
#include "platform/win32/handle_attributes.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform {

namespace {

using win32::join_halves;

// The size of the buffers that the system calls below write into.
constexpr DWORD path_buffer_size = 260;

// Both calls write a zero-terminated text and give its length, 0 on failure,
// and a length that fills the buffer when the text did not fit.
std::string text_of(const char* buffer, DWORD length) {
  if (length == 0 || length >= path_buffer_size) return std::string();
  return std::string(buffer, length);
}

// A replace of the file by another process holds it for a moment with delete
// access that no open may share: the open is refused with a sharing
// violation. That is waited out, for a bounded time, rather than taken for a
// file that cannot be opened.
constexpr int sharing_violation_retries = 50;
constexpr DWORD sharing_violation_pause_ms = 2;

HANDLE open_probe(const std::string& path) {
  for (int retry = 0;; ++retry) {
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || retry == sharing_violation_retries ||
        ::GetLastError() != ERROR_SHARING_VIOLATION)
      return handle;
    ::Sleep(sharing_violation_pause_ms);
  }
}

}  // namespace

bool query_file_attributes(const std::string& path, file_attributes& out) {
  // A handle for the attributes alone takes part in no sharing check, so no
  // other process's open refuses it; it gives the file's identity, which the
  // standard information of GetFileAttributesExA lacks.
  win32::scoped_file_handle file(::CreateFileA(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.valid() && win32::query_handle(file.get(), out)) return true;
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  out.write_time = win32::write_time_of(data.ftLastWriteTime);
  out.size = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                 ? 0
                 : join_halves(data.nFileSizeHigh, data.nFileSizeLow);
  out.identity = 0;  // unknown: differs from any identity, so the file counts as changed
  return true;
}

std::uint64_t current_file_time() {
  FILETIME now = {};
  ::GetSystemTimeAsFileTime(&now);
  return win32::write_time_of(now);
}

std::uint64_t disk_file_size(const std::string& path) {
  // No Windows file name holds a wildcard; a search pattern would instead find
  // some other file whose name matches it.
  if (path.find_first_of("*?") != std::string::npos) return no_file_size;
  WIN32_FIND_DATAA found = {};
  win32::scoped_find_handle search(::FindFirstFileA(path.c_str(), &found));
  if (!search.valid()) return no_file_size;
  return join_halves(found.nFileSizeHigh, found.nFileSizeLow);
}

std::string system_directory() {
  std::string seam = internal::seam_system_directory();
  if (!seam.empty()) return seam;
  char buffer[path_buffer_size] = {};
  return text_of(buffer, ::GetSystemDirectoryA(buffer, path_buffer_size));
}

std::string executable_path() {
  std::string seam = internal::seam_executable_path();
  if (!seam.empty()) return seam;
  char buffer[path_buffer_size] = {};
  // A truncated path names some other file: treated as failure.
  return text_of(buffer, ::GetModuleFileNameA(nullptr, buffer, path_buffer_size));
}

long probe_open_read(const std::string& path, void* buffer, std::size_t count, file_error* error) {
  const file_fault injected = internal::seam_file_fault(file_op::open, path);
  if (injected != file_fault::none) {
    win32::set_last_error_for(injected);
    win32::report_last_error(error);
    return -1;
  }
  win32::scoped_file_handle file(open_probe(path));
  if (!file.valid()) {
    win32::report_last_error(error);
    return -1;
  }
  const std::string kind = win32::kind_of(file.get());
  if (!kind.empty()) {
    if (error != nullptr) {
      error->what = file_error::kind::not_regular;
      error->text = kind;
    }
    return -1;
  }
  if (count > INT_MAX) count = INT_MAX;
  std::size_t done = 0;
  while (done < count) {
    if (internal::seam_file_fault(file_op::read, path) != file_fault::none) break;
    DWORD got = 0;
    if (!::ReadFile(file.get(), static_cast<char*>(buffer) + done, static_cast<DWORD>(count - done),
                    &got, nullptr) ||
        got == 0)
      break;
    done += got;
  }
  return static_cast<long>(done);
}

bool remove_file(const std::string& path) { return ::DeleteFileA(path.c_str()) != FALSE; }

std::uint32_t process_id() { return ::GetCurrentProcessId(); }

void sleep_milliseconds(unsigned milliseconds) { ::Sleep(milliseconds); }

}  // namespace velmora::platform
