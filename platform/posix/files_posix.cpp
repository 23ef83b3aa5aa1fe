// Files, directories and process services, POSIX backend.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/internal/seam.h"
#include "platform/platform.h"
#include "platform/posix/os_call.h"

namespace velmora::platform {

namespace {

using posix::retry_interrupted;

constexpr const char default_system_directory[] = "/var/lib/velmora";
constexpr const char system_directory_variable[] = "VELMORA_SYSTEM_DIR";
constexpr std::uint64_t nanoseconds_per_second = 1000000000u;

bool stat_path(const std::string& path, struct stat& st) {
  return retry_interrupted([&] { return ::stat(path.c_str(), &st); }) == 0;
}

std::uint64_t write_time_of(const struct stat& st) {
  // Times before the epoch cannot come from a save; they wrap, which keeps them
  // distinct, and only equality is ever asked.
  const auto seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  const auto nanoseconds = static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return internal::seam_round_write_time(seconds * nanoseconds_per_second + nanoseconds, 1);
}

// Device and inode mixed into 64 bits (a splitmix64 finaliser over both), so
// that a replacement by rename shows even when time and size match. Never 0.
std::uint64_t identity_of(const struct stat& st) {
  std::uint64_t x = static_cast<std::uint64_t>(st.st_dev) * 0x9E3779B97F4A7C15u ^
                    static_cast<std::uint64_t>(st.st_ino);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  x ^= x >> 31;
  return x == 0 ? 1 : x;
}

// Directories report size 0, as the Windows attribute query and directory
// search do.
std::uint64_t size_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A renamed entry is durable only once its directory is.
void sync_directory(const std::string& directory) {
  const int fd = retry_interrupted(
      [&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool query_file_attributes(const std::string& path, file_attributes& out) {
  struct stat st {};
  if (!stat_path(path, st)) return false;
  out.write_time = write_time_of(st);
  out.size = size_of(st);
  out.identity = identity_of(st);
  return true;
}

std::uint64_t current_file_time() {
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(now.tv_sec);
  const auto nanoseconds = static_cast<std::uint64_t>(now.tv_nsec);
  return internal::seam_round_write_time(seconds * nanoseconds_per_second + nanoseconds, 1);
}

std::uint64_t disk_file_size(const std::string& path) {
  if (path.find_first_of("*?") != std::string::npos) return no_file_size;
  struct stat st {};
  if (!stat_path(path, st)) return no_file_size;
  return size_of(st);
}

std::string system_directory() {
  std::string seam = internal::seam_system_directory();
  if (!seam.empty()) return seam;
  const char* configured = std::getenv(system_directory_variable);
  if (configured != nullptr && configured[0] != '\0') return without_trailing_separators(configured);
  return default_system_directory;
}

std::string executable_path() {
  std::string seam = internal::seam_executable_path();
  if (!seam.empty()) return seam;
  char buffer[PATH_MAX] = {};
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<std::size_t>(length));
}

long probe_open_read(const std::string& path, void* buffer, std::size_t count) {
  const int fd = retry_interrupted([&] {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  });
  if (fd < 0) return -1;
  if (count > LONG_MAX) count = LONG_MAX;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = retry_interrupted(
        [&] { return ::read(fd, static_cast<char*>(buffer) + done, count - done); });
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return static_cast<long>(done);
}

bool replace_file(const std::string& source, const std::string& target) {
  if (::rename(source.c_str(), target.c_str()) != 0) return false;
  sync_directory(directory_of(target));
  return true;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

void sleep_milliseconds(unsigned milliseconds) {
  struct timespec remaining {};
  remaining.tv_sec = static_cast<time_t>(milliseconds / 1000u);
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
  while (::nanosleep(&remaining, &remaining) != 0 && posix::failed_with(EINTR)) {
  }
}

}  // namespace velmora::platform
