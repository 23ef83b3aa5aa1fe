// Files, directories and process services, Windows backend.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include "platform/internal/seam.h"
#include "platform/platform.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform {

namespace {

// The size of the buffers that the system calls below write into.
constexpr DWORD path_buffer_size = 260;
// A FILETIME counts 100 ns intervals.
constexpr std::uint64_t nanoseconds_per_file_time_tick = 100;

std::uint64_t join_halves(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// These calls write a zero-terminated text and give its length, 0 on failure,
// and a length that fills the buffer when the text did not fit.
std::string text_of(const char* buffer, DWORD length) {
  if (length == 0 || length >= path_buffer_size) return std::string();
  return std::string(buffer, length);
}

// A replace of the file by another process (MoveFileExA) holds it for a
// moment with delete access, which _open does not share: the open is refused
// with a sharing violation. That is waited out, for a bounded time, rather
// than taken for a file that cannot be opened.
constexpr int sharing_violation_retries = 50;
constexpr DWORD sharing_violation_pause_ms = 2;

int open_probe(const std::string& path) {
  for (int retry = 0;; ++retry) {
    const int fd = ::_open(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0 || retry == sharing_violation_retries || errno != EACCES ||
        ::GetLastError() != ERROR_SHARING_VIOLATION)
      return fd;
    ::Sleep(sharing_violation_pause_ms);
  }
}

}  // namespace

bool query_file_attributes(const std::string& path, file_attributes& out) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  // Equal 64-bit values are exactly what CompareFileTime reports as 0.
  const std::uint64_t time =
      join_halves(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
  out.write_time = internal::seam_round_write_time(time, nanoseconds_per_file_time_tick);
  out.size = join_halves(data.nFileSizeHigh, data.nFileSizeLow);
  out.identity = 0;  // the standard information holds no file identity
  return true;
}

std::uint64_t current_file_time() {
  FILETIME now = {};
  ::GetSystemTimeAsFileTime(&now);
  return internal::seam_round_write_time(join_halves(now.dwHighDateTime, now.dwLowDateTime),
                                         nanoseconds_per_file_time_tick);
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
#ifdef _WIN64
  // A 32-bit module's opens in its system directory land in SysWOW64. The
  // 64-bit module keeps its files there too, so hosts of both bitnesses on one
  // machine share one store. Without WoW64 the call fails.
  char wow64[path_buffer_size] = {};
  std::string shared = text_of(wow64, ::GetSystemWow64DirectoryA(wow64, path_buffer_size));
  if (!shared.empty()) return shared;
#endif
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

long probe_open_read(const std::string& path, void* buffer, std::size_t count) {
  const int fd = open_probe(path);
  if (fd < 0) return -1;
  if (count > INT_MAX) count = INT_MAX;
  std::size_t done = 0;
  while (done < count) {
    const int got = ::_read(fd, static_cast<char*>(buffer) + done,
                            static_cast<unsigned>(count - done));
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::_close(fd);
  return static_cast<long>(done);
}

bool replace_file(const std::string& source, const std::string& target) {
  return ::MoveFileExA(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool remove_file(const std::string& path) { return ::DeleteFileA(path.c_str()) != FALSE; }

std::uint32_t process_id() { return ::GetCurrentProcessId(); }

void sleep_milliseconds(unsigned milliseconds) { ::Sleep(milliseconds); }

}  // namespace velmora::platform
