#include "platform/win32/file_error_win32.h"

#include <string>

#include "platform/system_error.h"

namespace velmora::platform::win32 {

namespace {

// Only a definite "nothing there" is not_found: the store's opens take it
// for a lasting fact (an empty store, a location to leave). A network path
// or share that is away for a moment (ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME,
// ERROR_NETNAME_DELETED, ERROR_UNEXP_NET_ERR, ERROR_NETWORK_UNREACHABLE,
// ERROR_DEV_NOT_EXIST, and ERROR_INVALID_NAME, which a redirector gives for
// a server that does not answer), a drive not ready, a sharing or lock
// violation while another process holds the file: all pass, and are other.
file_error::kind kind_of_error_code(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return file_error::kind::denied;
    // Before nothing_there, which takes in ERROR_DIRECTORY (a file on the
    // way where a directory should be): no store can be opened there either.
    case ERROR_DIRECTORY:
    case ERROR_BAD_DEVICE: return file_error::kind::not_regular;
    default: return nothing_there(code) ? file_error::kind::not_found : file_error::kind::other;
  }
}

}  // namespace

bool nothing_there(DWORD code) noexcept {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY;
}

file_error file_error_of(const std::string& path, DWORD code) {
  file_error error;
  error.what = kind_of_error_code(code);
  error.text = win32_error_text(code);
  error.path = path;
  return error;
}

bool report_last_error(const std::string& path, file_error* error) {
  const DWORD code = ::GetLastError();
  if (error != nullptr) *error = file_error_of(path, code);
  ::SetLastError(code);
  return false;
}

bool report_not_regular(const std::string& path, const std::string& what, file_error* error) {
  if (error != nullptr) {
    error->what = file_error::kind::not_regular;
    error->text = what;
    error->path = path;
  }
  return false;
}

void set_last_error_for(file_fault fault) noexcept {
  switch (fault) {
    case file_fault::disk_full: ::SetLastError(ERROR_DISK_FULL); return;
    case file_fault::denied: ::SetLastError(ERROR_ACCESS_DENIED); return;
    case file_fault::no_descriptors: ::SetLastError(ERROR_TOO_MANY_OPEN_FILES); return;
    case file_fault::network_away: ::SetLastError(ERROR_BAD_NETPATH); return;
    case file_fault::io_error:
    case file_fault::none: break;
  }
  ::SetLastError(ERROR_IO_DEVICE);
}

}  // namespace velmora::platform::win32
