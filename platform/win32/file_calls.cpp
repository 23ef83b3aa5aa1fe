#include "platform/win32/file_calls.h"

#include "platform/internal/seam.h"
#include "platform/win32/file_error_win32.h"
#include "platform/win32/file_kind.h"

namespace velmora::platform::win32 {

namespace {

// The one question to the seam: true, with the last error set as the system
// would, when `op` on `path` is to fail.
bool seam_fails(file_op op, const std::string& path) {
  const file_fault fault = internal::seam_file_fault(op, path);
  if (fault == file_fault::none) return false;
  set_last_error_for(fault);
  return true;
}

constexpr DWORD share_everything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

constexpr int sharing_violation_retries = 50;
constexpr DWORD sharing_violation_pause_ms = 2;

DWORD creation_of(open_disposition disposition) {
  switch (disposition) {
    case open_disposition::existing: return OPEN_EXISTING;
    case open_disposition::create_or_truncate: return CREATE_ALWAYS;
    case open_disposition::create_new: return CREATE_NEW;
    case open_disposition::open_or_create: return OPEN_ALWAYS;
  }
  return OPEN_EXISTING;
}

// No delete sharing while a new file is written: a sweep of leftovers cannot
// delete it (see remove_if_abandoned).
DWORD sharing_of(open_disposition disposition) {
  return disposition == open_disposition::create_new ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                                     : share_everything;
}

HANDLE create_file(const std::string& path, const open_request& request) {
  for (int retry = 0;; ++retry) {
    HANDLE handle = ::CreateFileA(path.c_str(), request.access, sharing_of(request.disposition),
                                  nullptr, creation_of(request.disposition),
                                  FILE_ATTRIBUTE_NORMAL | request.hints, nullptr);
    if (handle != INVALID_HANDLE_VALUE ||
        request.on_sharing_violation == sharing_violation::fails ||
        retry == sharing_violation_retries || ::GetLastError() != ERROR_SHARING_VIOLATION)
      return handle;
    ::Sleep(sharing_violation_pause_ms);
  }
}

bool is_directory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A regular file, or false with what `handle` is instead.
bool is_regular(HANDLE handle, const std::string& path, file_error* error) {
  const std::string why = why_not_regular(handle);
  return why.empty() || report_not_regular(path, why, error);
}

bool move_to(HANDLE handle, LONGLONG at) {
  LARGE_INTEGER position = {};
  position.QuadPart = at;
  return ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace

scoped_file_handle open_file(const std::string& path, const open_request& request,
                             file_error* error) {
  if (seam_fails(file_op::open, path)) {
    report_last_error(path, error);
    return {};
  }
  scoped_file_handle handle(create_file(path, request));
  const bool checks = request.check == regular_check::on_open;
  if (!handle.valid()) {
    report_last_error(path, error);
    // A directory refuses the open with "access denied": say what it is.
    if (checks && is_directory(path))
      report_not_regular(path, "a directory, not a regular file", error);
    return {};
  }
  // A file that this open made is a regular file; only an existing one may
  // be something else.
  if (checks && request.disposition != open_disposition::create_new &&
      !is_regular(handle.get(), path, error))
    return {};
  return handle;
}

bool query_file_kind(HANDLE handle, const std::string& path, file_error* error) {
  if (seam_fails(file_op::query, path)) return report_last_error(path, error);
  return is_regular(handle, path, error);
}

bool query_file(HANDLE handle, const std::string& path, BY_HANDLE_FILE_INFORMATION& information,
                file_error* error) {
  if (seam_fails(file_op::query, path) || !::GetFileInformationByHandle(handle, &information))
    return report_last_error(path, error);
  return true;
}

bool read_file(HANDLE handle, const std::string& path, void* buffer, DWORD count, DWORD& got,
               file_error* error) {
  got = 0;
  if (seam_fails(file_op::read, path) || !::ReadFile(handle, buffer, count, &got, nullptr))
    return report_last_error(path, error);
  return true;
}

bool write_file_at(HANDLE handle, const std::string& path, LONGLONG at, const void* bytes,
                   DWORD count, file_error* error) {
  DWORD put = 0;
  if (seam_fails(file_op::write, path) || !move_to(handle, at) ||
      !::WriteFile(handle, bytes, count, &put, nullptr) || put != count)
    return report_last_error(path, error);
  return true;
}

bool resize_file(HANDLE handle, const std::string& path, LONGLONG size, file_error* error) {
  if (seam_fails(file_op::resize, path) || !move_to(handle, size) || !::SetEndOfFile(handle))
    return report_last_error(path, error);
  return true;
}

bool commit_file(HANDLE handle, const std::string& path, file_error* error) {
  if (seam_fails(file_op::commit, path) || !::FlushFileBuffers(handle))
    return report_last_error(path, error);
  return true;
}

bool may_replace(const std::string& target) { return !seam_fails(file_op::replace, target); }

bool replace_moving_aside(const std::string& to, const std::string& from,
                          const std::string& aside) {
  if (seam_fails(file_op::replace_aside, to)) {
    ::MoveFileExA(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH);
    ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
    return false;
  }
  return ::ReplaceFileA(to.c_str(), from.c_str(), aside.c_str(), 0, nullptr, nullptr) != FALSE;
}

scoped_file_handle open_to_look(const std::string& path) {
  return scoped_file_handle(::CreateFileA(path.c_str(), 0, share_everything, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace velmora::platform::win32
