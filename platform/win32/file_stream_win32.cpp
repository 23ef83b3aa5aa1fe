// File streams, Windows backend: msvcrt streams. The "c" mode flag makes
// every fflush of the stream commit its data to the disk.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace velmora::platform {

namespace {

std::FILE* stream_of(void* file) { return static_cast<std::FILE*>(file); }

const char* fopen_mode(file_stream::mode m) {
  switch (m) {
    case file_stream::mode::create_commit: return "w+bc";
    case file_stream::mode::read_write: return "r+b";
    case file_stream::mode::read_only: return "rb";
    case file_stream::mode::create_new_commit: break;
  }
  return nullptr;
}

// fopen has no exclusive-create mode in msvcrt, so the descriptor is made
// first and the commit stream put on top of it.
std::FILE* create_new(const std::string& path) {
  const int fd = ::_open(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY,
                         _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = ::_fdopen(fd, "w+bc");
  if (file == nullptr) ::_close(fd);
  return file;
}

}  // namespace

file_stream file_stream::open(const std::string& path, mode m) {
  std::FILE* file = m == mode::create_new_commit ? create_new(path)
                                                 : std::fopen(path.c_str(), fopen_mode(m));
  if (file == nullptr) return file_stream();
  return file_stream(file, m);
}

bool file_stream::seek(std::uint64_t offset) {
  if (file_ == nullptr) return false;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  last_ = direction::none;  // a seek is itself the turn between directions
  return ::_fseeki64(stream_of(file_), static_cast<__int64>(offset), SEEK_SET) == 0;
}

std::uint64_t file_stream::size() {
  if (file_ == nullptr) return no_file_size;
  if (last_ == direction::writing && std::fflush(stream_of(file_)) != 0) return no_file_size;
  const __int64 length = ::_filelengthi64(::_fileno(stream_of(file_)));
  if (length < 0) return no_file_size;
  return static_cast<std::uint64_t>(length);
}

bool file_stream::flush_commit() {
  if (file_ == nullptr) return false;
  if (std::fflush(stream_of(file_)) != 0) return false;
  // Only the "c" streams commit on their own; "r+b" needs it asked for.
  if (mode_ == mode::read_write) return ::_commit(::_fileno(stream_of(file_))) == 0;
  return true;
}

}  // namespace velmora::platform
