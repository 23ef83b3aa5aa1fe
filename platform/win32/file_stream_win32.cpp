// File streams, Windows backend: a CreateFileA handle with the sharing that
// the store needs, a CRT descriptor on it and a msvcrt stream on that; commit
// is fflush + FlushFileBuffers.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file_stream.h"
#include "platform/win32/file_calls.h"
#include "platform/win32/file_error_win32.h"
#include "platform/win32/handle_attributes.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform {

namespace {

std::FILE* stream_of(void* file) { return static_cast<std::FILE*>(file); }

HANDLE handle_of(void* file) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream_of(file))));
}

// What the open of a stream of mode `m` asks, and what it puts on the handle.
struct stream_request {
  win32::open_request open;
  int descriptor_flags;
  const char* stream_mode;
};

stream_request request_for(file_stream::mode m) {
  constexpr DWORD read_write = GENERIC_READ | GENERIC_WRITE;
  switch (m) {
    case file_stream::mode::create_commit:
      return {{read_write, win32::open_disposition::create_or_truncate}, 0, "w+b"};
    case file_stream::mode::create_new_commit:
      return {{read_write, win32::open_disposition::create_new}, 0, "w+b"};
    case file_stream::mode::read_write:
      return {{read_write, win32::open_disposition::existing}, 0, "r+b"};
    case file_stream::mode::read_only: break;
  }
  return {{GENERIC_READ, win32::open_disposition::existing}, _O_RDONLY, "rb"};
}

// The CRT position is its own: after the handle's end of file moved, the
// stream is put back at its start, where the caller seeks from anyway.
bool set_end_of_file(void* file, std::uint64_t size) {
  HANDLE handle = handle_of(file);
  LARGE_INTEGER at = {};
  at.QuadPart = static_cast<LONGLONG>(size);
  const bool moved = ::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
  const DWORD why = ::GetLastError();  // the reason the caller reports, not the seek's
  const bool back = ::_fseeki64(stream_of(file), 0, SEEK_SET) == 0;
  if (!moved) ::SetLastError(why);
  return moved && back;
}

}  // namespace

file_stream file_stream::open(const std::string& path, mode m, file_error* error) {
  const stream_request r = request_for(m);
  win32::scoped_file_handle handle = win32::open_file(path, r.open, error);
  if (!handle.valid()) return file_stream();
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), r.descriptor_flags);
  if (fd < 0) {
    if (error != nullptr) *error = win32::file_error_of(path, ERROR_TOO_MANY_OPEN_FILES);
    return file_stream();
  }
  static_cast<void>(handle.release());  // the descriptor closes it from now on
  ::_setmode(fd, _O_BINARY);
  std::FILE* file = ::_fdopen(fd, r.stream_mode);
  if (file == nullptr) {
    if (error != nullptr) *error = win32::file_error_of(path, ERROR_TOO_MANY_OPEN_FILES);
    ::_close(fd);  // closes the handle too
    return file_stream();
  }
  return file_stream(file, m, path);
}

bool file_stream::note_error() {
  error_ = win32::file_error_of(path_, ::GetLastError());
  return false;
}

bool file_stream::note_fault(file_fault fault) {
  win32::set_last_error_for(fault);
  return note_error();
}

bool file_stream::seek(std::uint64_t offset) {
  if (file_ == nullptr) return false;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  last_ = direction::none;  // a seek is itself the turn between directions
  if (fault(file_op::seek)) {
    failed_ = true;
    return false;
  }
  if (::_fseeki64(stream_of(file_), static_cast<__int64>(offset), SEEK_SET) == 0) return true;
  failed_ = true;  // pending output that could not be written
  return note_error();
}

std::uint64_t file_stream::size() {
  if (file_ == nullptr || fault(file_op::query)) return no_file_size;
  if (last_ == direction::writing && !flush_buffers()) return no_file_size;
  const __int64 length = ::_filelengthi64(::_fileno(stream_of(file_)));
  if (length < 0) return no_file_size;
  return static_cast<std::uint64_t>(length);
}

bool file_stream::attributes(file_attributes& out) {
  if (file_ == nullptr || fault(file_op::query)) return false;
  if (last_ == direction::writing && !flush_buffers()) return false;
  return win32::query_handle(handle_of(file_), out);
}

bool file_stream::reserve(std::uint64_t size) {
  if (file_ == nullptr || fault(file_op::resize) || !flush_buffers()) return false;
  const std::uint64_t now = this->size();
  if (now == no_file_size) return false;
  // Moving the end of file allocates the room on NTFS, so a full disk fails
  // here rather than halfway through the rewrite.
  return now >= size || set_end_of_file(file_, size) || note_error();
}

bool file_stream::truncate(std::uint64_t size) {
  if (file_ == nullptr || fault(file_op::resize) || !flush_buffers()) return false;
  return set_end_of_file(file_, size) || note_error();
}

bool file_stream::adopt_access(const std::string& target) {
  if (file_ == nullptr) return false;
  // ReplaceFileA gives the replacement the replaced file's access list (and
  // on Windows its attributes); the attributes are set here as well, as not
  // every implementation of the replace merges them.
  const DWORD wanted = ::GetFileAttributesA(target.c_str());
  if (wanted == INVALID_FILE_ATTRIBUTES) return note_error();
  constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  // A new file is marked for archiving and nothing else: the usual store
  // asks for nothing more.
  if ((wanted & kept) == FILE_ATTRIBUTE_ARCHIVE) return true;
  FILE_BASIC_INFO basic = {};
  if (!::GetFileInformationByHandleEx(handle_of(file_), FileBasicInfo, &basic, sizeof basic))
    return note_error();
  if ((basic.FileAttributes & kept) == (wanted & kept)) return true;  // as it should be already
  basic.FileAttributes = (wanted & kept) != 0 ? wanted & kept : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(handle_of(file_), FileBasicInfo, &basic, sizeof basic) !=
             FALSE ||
         note_error();
}

bool file_stream::flush_commit() {
  if (file_ == nullptr || fault(file_op::commit)) return false;
  if (!flush_buffers()) return false;
  return ::FlushFileBuffers(handle_of(file_)) != FALSE || note_error();
}

}  // namespace velmora::platform
