#include "platform/posix/file_error_posix.h"

#include <cerrno>

#include "platform/system_error.h"

namespace velmora::platform::posix {

namespace {

// Only a definite "nothing there" is not_found: the store's opens take it
// for a lasting fact (an empty store, a location to leave). A network file
// system that is away for a moment (ESTALE, EHOSTDOWN, EHOSTUNREACH,
// ENETUNREACH, ETIMEDOUT), a drive without its medium (ENOMEDIUM), an I/O
// error: all pass, and are other.
file_error::kind kind_of_errno(int code) {
  switch (code) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return file_error::kind::denied;
    case EISDIR:
    case ENXIO:
    case ENODEV:
    case ELOOP: return file_error::kind::not_regular;
    default: return nothing_there(code) ? file_error::kind::not_found : file_error::kind::other;
  }
}

}  // namespace

bool nothing_there(int code) noexcept { return code == ENOENT || code == ENOTDIR; }

file_error file_error_of(const std::string& path, int code) {
  file_error error;
  error.what = kind_of_errno(code);
  error.text = errno_text(code);
  error.path = path;
  return error;
}

bool report_errno(const std::string& path, file_error* error) {
  const int code = errno;
  if (error != nullptr) *error = file_error_of(path, code);
  errno = code;
  return false;
}

bool report_not_regular(const std::string& path, const char* what, file_error* error) {
  if (error != nullptr) {
    error->what = file_error::kind::not_regular;
    error->text = what;
    error->path = path;
  }
  return false;
}

void set_errno_for(file_fault fault) noexcept {
  switch (fault) {
    case file_fault::disk_full: errno = ENOSPC; return;
    case file_fault::denied: errno = EACCES; return;
    case file_fault::no_descriptors: errno = EMFILE; return;
    case file_fault::network_away: errno = EHOSTDOWN; return;
    case file_fault::io_error:
    case file_fault::none: break;
  }
  errno = EIO;
}

}  // namespace velmora::platform::posix
