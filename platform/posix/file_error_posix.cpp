#include "platform/posix/file_error_posix.h"

#include <cerrno>

#include "platform/system_error.h"

namespace velmora::platform::posix {

namespace {

file_error::kind kind_of(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return file_error::kind::not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return file_error::kind::denied;
    case EISDIR:
    case ENXIO:
    case ENODEV:
    case ELOOP:
      return file_error::kind::not_regular;
    default:
      return file_error::kind::other;
  }
}

}  // namespace

file_error file_error_of(int code) {
  file_error error;
  error.what = kind_of(code);
  error.text = errno_text(code);
  return error;
}

void report_errno(file_error* error) {
  const int code = errno;
  if (error != nullptr) *error = file_error_of(code);
  errno = code;
}

void set_errno_for(file_fault fault) noexcept {
  switch (fault) {
    case file_fault::disk_full: errno = ENOSPC; return;
    case file_fault::denied: errno = EACCES; return;
    case file_fault::no_descriptors: errno = EMFILE; return;
    case file_fault::io_error:
    case file_fault::none:
      break;
  }
  errno = EIO;
}

}  // namespace velmora::platform::posix
