// The operations of a crash-safe save, POSIX backend.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/internal/seam.h"
#include "platform/platform.h"
#include "platform/posix/file_error_posix.h"
#include "platform/posix/os_call.h"
#include "platform/path_parts.h"
#include "platform/posix/scoped_fd.h"

namespace velmora::platform {

namespace {

using posix::retry_interrupted;

// Symbolic links followed before giving up, as the kernel's own limit.
constexpr int link_limit = 40;

// A renamed entry is durable only once its directory is.
bool sync_directory(const std::string& directory) {
  if (internal::seam_file_fault(file_op::sync_directory, directory) != file_fault::none) return false;
  const posix::scoped_fd fd(retry_interrupted(
      [&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) return false;
  return retry_interrupted([&] { return ::fsync(fd.get()); }) == 0;
}

// Directory streams are closed with closedir.
struct directory_closer {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// Copies the bytes of `source` into the new file `copy`, committed.
bool copy_bytes(const std::string& source, const std::string& copy) {
  file_stream in = file_stream::open(source, file_stream::mode::read_only);
  if (!in.is_open()) return false;
  file_stream out = file_stream::open(copy, file_stream::mode::create_new_commit);
  if (!out.is_open()) return false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::size_t got = in.read(buffer.data(), buffer.size());
    if (got == 0) break;
    if (out.write(buffer.data(), got) != got) return false;
  }
  return !in.failed() && out.flush_commit() && out.close();
}

}  // namespace

replace_result replace_file(const std::string& source, const std::string& target) {
  if (internal::seam_file_fault(file_op::replace, target) != file_fault::none) return replace_result::refused;
  if (::rename(source.c_str(), target.c_str()) != 0) return replace_result::refused;
  return sync_directory(directory_of(target)) ? replace_result::replaced : replace_result::not_durable;
}

bool process_is_running(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
  // EPERM: it exists, under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool move_if_absent(const std::string& source, const std::string& target) {
  if (::link(source.c_str(), target.c_str()) != 0) return false;
  ::unlink(source.c_str());
  sync_directory(directory_of(target));
  return true;
}

std::string resolve_links(const std::string& path) {
  std::string current = path;
  for (int followed = 0; followed < link_limit; ++followed) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return current;
    target.resize(static_cast<std::size_t>(length));
    current = target.front() == '/' ? target : directory_of(current) + '/' + target;
  }
  return current;
}

bool keep_copy(const std::string& source, const std::string& copy) {
  // Made under a name of its own and then moved over an older copy, so that
  // the older one stays whole until the new one is complete.
  // A copy of the bytes, never a link: the source may be rewritten in place
  // afterwards, and a link would follow it.
  const std::string made = copy + '.' + std::to_string(process_id()) + ".new";
  ::unlink(made.c_str());
  if (copy_bytes(source, made) && ::rename(made.c_str(), copy.c_str()) == 0) return true;
  ::unlink(made.c_str());
  return false;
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

bool remove_if_abandoned(const std::string& path, std::uint32_t writer) {
  if (writer != process_id() && process_is_running(writer)) return false;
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

}  // namespace velmora::platform
