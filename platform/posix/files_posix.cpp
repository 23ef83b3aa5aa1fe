// Files, directories and process services, POSIX backend.
#include <fcntl.h>
#include <pthread.h>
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
#include "platform/posix/file_calls.h"
#include "platform/posix/os_call.h"
#include "platform/posix/scoped_fd.h"
#include "platform/posix/stat_fields.h"

namespace velmora::platform {

namespace {

using posix::retry_interrupted;

// From the build (VELMORA_SYSTEM_STORE_DIR in CMakeLists.txt), which also
// makes the directory at `cmake --install`.
constexpr const char default_system_directory[] = VELMORA_SYSTEM_STORE_DIR;
constexpr const char system_directory_variable[] = "VELMORA_SYSTEM_DIR";

bool stat_path(const std::string& path, struct stat& st) {
  return retry_interrupted([&] { return ::stat(path.c_str(), &st); }) == 0;
}

std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool query_file_attributes(const std::string& path, file_attributes& out) {
  struct stat st {};
  if (!stat_path(path, st)) return false;
  out = posix::attributes_of(st);
  return true;
}

std::uint64_t current_file_time() {
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(now.tv_sec);
  const auto nanoseconds = static_cast<std::uint64_t>(now.tv_nsec);
  return internal::seam_round_write_time(seconds * posix::nanoseconds_per_second + nanoseconds, 1);
}

std::uint64_t monotonic_milliseconds() {
  struct timespec now {};
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0 && ::clock_gettime(CLOCK_MONOTONIC, &now) != 0)
    return 0;
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

file_size_answer look_up_file_size(const std::string& path) {
  struct stat st {};
  return posix::look_up_entry(path, st);
}

std::uint64_t disk_file_size(const std::string& path) { return look_up_file_size(path).size; }

std::string system_directory() {
  std::string seam = internal::seam_system_directory();
  if (!seam.empty()) return seam;
  const char* configured = std::getenv(system_directory_variable);
  if (configured != nullptr && configured[0] != '\0')
    return without_trailing_separators(configured);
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

std::optional<std::size_t> probe_open_read(const std::string& path, void* buffer, std::size_t count,
                                           file_error* error) {
  // A FIFO planted at the path must not hold the probe (and with it the mutex
  // that the probe may run under) until somebody writes to it: the open does
  // not wait for one, and the look at what it opened refuses it.
  constexpr posix::open_request probe_request{O_RDWR, posix::open_disposition::open_or_create,
                                              posix::regular_check::by_caller};
  const posix::scoped_fd fd = posix::open_file(path, probe_request, error);
  if (!fd.valid()) return std::nullopt;
  // Nothing is known of a file whose status cannot be had: a failure that
  // passes.
  struct stat st {};
  if (!posix::query_file(fd.get(), path, st, error) || !posix::is_regular(st, path, error))
    return std::nullopt;
  if (count > SSIZE_MAX) count = SSIZE_MAX;  // the most that one read may ask for
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        posix::read_file(fd.get(), path, static_cast<char*>(buffer) + done, count - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

void ready_unwinder() noexcept {}
void release_unwinder_reserve() noexcept {}

bool writes_virtualised() { return internal::seam_writes_virtualised().value_or(false); }

std::optional<std::uint32_t> session_id() { return std::nullopt; }

std::uint64_t current_thread_id() noexcept {
  static_assert(sizeof(pthread_t) <= sizeof(std::uint64_t), "a pthread_t fits the number");
  return static_cast<std::uint64_t>(::pthread_self());
}

void sleep_milliseconds(unsigned milliseconds) {
  struct timespec remaining {};
  remaining.tv_sec = static_cast<time_t>(milliseconds / 1000u);
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
  while (::nanosleep(&remaining, &remaining) != 0 && posix::failed_with(EINTR)) {
  }
}

}  // namespace velmora::platform
