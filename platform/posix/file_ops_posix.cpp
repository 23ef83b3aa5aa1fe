// The operations of a crash-safe save, POSIX backend.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/internal/seam.h"
#include "platform/path_parts.h"
#include "platform/platform.h"
#include "platform/posix/file_calls.h"
#include "platform/posix/os_call.h"
#include "platform/posix/scoped_fd.h"

namespace velmora::platform {

namespace {

using posix::retry_interrupted;

// Symbolic links followed before giving up, as the kernel's own limit.
constexpr int link_limit = 40;

using posix::sync_directory;

// Directory streams are closed with closedir.
struct directory_closer {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// Whether the kernel's protected-symlink rule lets this process follow the
// link described by `link` in the directory `directory`.
bool may_follow(const struct stat& link, const std::string& directory) {
  struct stat dir {};
  if (::stat(directory.c_str(), &dir) != 0) return false;
  const bool shared_sticky = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared_sticky || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// The name in the abstract namespace of a save's mark (no file behind it).
bool mark_address(const std::string& token, sockaddr_un& address, socklen_t& length) {
  const std::string name = internal::seam_mutex_name(("velmora-save-" + token).c_str());
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] stays 0
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return true;
}

int bound_socket(const std::string& token) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (!mark_address(token, address, length)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  posix::scoped_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return -1;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return -1;
  return fd.release();
}

}  // namespace

replace_result replace_file(const std::string& source, const std::string& target) {
  // A renamed entry is durable only once its directory is.
  if (!posix::rename_over(source, target)) return replace_result::refused;
  return sync_directory(directory_of(target)) ? replace_result::replaced
                                              : replace_result::not_durable;
}

bool move_if_absent(const std::string& source, const std::string& target) {
  if (::link(source.c_str(), target.c_str()) != 0) return false;
  ::unlink(source.c_str());
  sync_directory(directory_of(target));
  return true;
}

bool move_over(const std::string& source, const std::string& target) {
  if (::rename(source.c_str(), target.c_str()) != 0) return false;
  sync_directory(directory_of(target));
  return true;
}

std::optional<std::string> resolve_links(const std::string& path, file_error* error) {
  std::string current = path;
  for (int followed = 0; followed < link_limit; ++followed) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    if (!may_follow(st, directory_of(current))) {
      if (error != nullptr) {
        error->what = file_error::kind::denied;
        error->text = current +
                      " is a symbolic link of another user in a directory that every user "
                      "may write (sticky): not followed";
        error->path = current;
      }
      return std::nullopt;
    }
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return current;
    target.resize(static_cast<std::size_t>(length));
    current = target.front() == '/' ? target : directory_of(current) + '/' + target;
  }
  return current;
}

std::vector<std::string> directory_entries(const std::string& directory, const std::string& prefix,
                                           const std::string& suffix) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, directory_closer> dir(::opendir(directory.c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name.size() < prefix.size() + suffix.size()) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    names.push_back(name);
  }
  return names;
}

bool remove_if_abandoned(const std::string& path) {
  const posix::scoped_fd fd(retry_interrupted(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  if (!fd.valid()) return false;
  struct stat st {};
  // The writer's lock, held while its stream is open, keeps the file; a file
  // that cannot be locked at all is kept too. The lock is held until the
  // descriptor closes, after the unlink.
  return ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0;
}

save_mark save_mark::make(const std::string& token) {
  const int fd = bound_socket(token);
  return fd < 0 ? save_mark() : save_mark(fd);
}

void save_mark::release() noexcept {
  if (handle_ == no_handle) return;
  posix::scoped_fd closing(static_cast<int>(handle_));
  handle_ = no_handle;
}

bool save_is_marked(const std::string& token) {
  // Binding the name succeeds only while nobody holds it; it is given back
  // at once.
  const posix::scoped_fd probe(bound_socket(token));
  if (probe.valid()) return false;
  // EADDRINUSE: held. A name too long for any mark is nobody's; any other
  // failure tells nothing, and keeps the files.
  return errno != ENAMETOOLONG;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string temporary_directory() {
  const char* configured = std::getenv("TMPDIR");
  std::string directory = configured != nullptr && configured[0] != '\0' ? configured : "/tmp";
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

}  // namespace velmora::platform
