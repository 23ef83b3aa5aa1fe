// File streams, POSIX backend: stdio streams, with commit as fflush + fsync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/platform.h"
#include "platform/posix/os_call.h"

namespace velmora::platform {

namespace {

std::FILE* stream_of(void* file) { return static_cast<std::FILE*>(file); }

// 'e' is glibc's close-on-exec flag, so no child process inherits the file.
const char* fopen_mode(file_stream::mode m) {
  switch (m) {
    case file_stream::mode::create_commit: return "w+be";
    case file_stream::mode::read_write: return "r+be";
    case file_stream::mode::read_only: return "rbe";
    case file_stream::mode::create_new_commit: break;
  }
  return nullptr;
}

// The exclusive create cannot be spelled as an fopen mode that both C
// libraries know, so the descriptor is made first.
std::FILE* create_new(const std::string& path) {
  const int fd = posix::retry_interrupted([&] {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  });
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) ::close(fd);
  return file;
}

// The create modes write a whole file in large pieces. Through the 4 KiB
// stdio buffer every piece after the first would go down as a 4 KiB write
// and a write of the rest, both off the piece's alignment, and the page cache
// would then hold the file in small pages, which are slower to commit and to
// free. Unbuffered, each write is one call at the offset the caller chose.
bool writes_whole_files(file_stream::mode m) {
  return m == file_stream::mode::create_commit || m == file_stream::mode::create_new_commit;
}

}  // namespace

file_stream file_stream::open(const std::string& path, mode m) {
  std::FILE* file = m == mode::create_new_commit ? create_new(path)
                                                 : std::fopen(path.c_str(), fopen_mode(m));
  if (file == nullptr) return file_stream();
  if (writes_whole_files(m)) std::setvbuf(file, nullptr, _IONBF, 0);
  return file_stream(file, m);
}

bool file_stream::seek(std::uint64_t offset) {
  if (file_ == nullptr) return false;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  last_ = direction::none;  // a seek is itself the turn between directions
  return ::fseeko(stream_of(file_), static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::uint64_t file_stream::size() {
  if (file_ == nullptr) return no_file_size;
  if (last_ == direction::writing && std::fflush(stream_of(file_)) != 0) return no_file_size;
  struct stat st {};
  if (::fstat(::fileno(stream_of(file_)), &st) != 0) return no_file_size;
  return static_cast<std::uint64_t>(st.st_size);
}

bool file_stream::flush_commit() {
  if (file_ == nullptr) return false;
  if (std::fflush(stream_of(file_)) != 0) return false;
  return posix::retry_interrupted([&] { return ::fsync(::fileno(stream_of(file_))); }) == 0;
}

}  // namespace velmora::platform
