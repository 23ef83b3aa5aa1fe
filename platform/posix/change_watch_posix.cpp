// Change notifications, POSIX backend: inotify, one watch for each directory
// asked about and each directory above it, read without blocking at each
// drain.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/change_watch.h"
#include "platform/file_types.h"
#include "platform/internal/seam.h"
#include "platform/posix/os_call.h"
#include "platform/posix/scoped_fd.h"
#include "platform/posix/stat_fields.h"

namespace velmora::platform {

namespace {

using posix::retry_interrupted;

// Every change that may alter what a path names or its size. A link or a
// file in place of a directory is refused (the last component is not
// followed, and each directory is watched from its parent down), so a watched
// directory is reached through directories only. Changes of files that are
// no longer linked there are not asked for.
constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// File systems whose files other machines or user-space servers change
// without a local notification (the magic numbers of statfs(2)).
bool changes_unseen_on(const struct statfs& fs) {
  constexpr long remote_types[] = {
      0x6969,       // NFS
      0x517B,       // SMB
      0xFF534D42,   // CIFS
      0xFE534D42,   // SMB2
      0x65735546,   // FUSE (sshfs, virtiofs, ...)
      0x01021997,   // 9P
      0x00C36400,   // Ceph
      0x5346414F,   // AFS
      0x6B414653,   // kAFS
      0x73757245,   // Coda
      0x564C,       // NCP
      0x01161970,   // GFS2
      0x7461636F,   // OCFS2
      0x0BD00BD0,   // Lustre
  };
  for (long type : remote_types) {
    if (static_cast<long>(fs.f_type) == type) return true;
  }
  return false;
}

std::string path_of_key(const std::string& key) { return key.empty() ? std::string("/") : key; }

std::string key_of_entry(const std::string& directory, const char* name) {
  return directory + '/' + name;
}

// The parent's key of a directory key; the root ("") has none.
std::string parent_key(const std::string& key) { return key.substr(0, key.rfind('/')); }

}  // namespace

const char change_watch::separator = '/';

struct change_watch::state {
  struct directory {
    int wd = -1;
    bool fresh = true;    // still the directory that was watched at this path
    bool wanted = false;  // asked for by watch(), not only held for one below it
  };

  posix::scoped_fd queue;
  // What one read takes from the queue; on the heap, as a drain may run on a
  // host thread with a small stack. 8-byte units keep the events aligned.
  std::vector<std::uint64_t> buffer = std::vector<std::uint64_t>(8 * 1024);
  // Directories by key, sorted so that everything below one is a range.
  std::map<std::string, directory> directories;
  std::unordered_map<int, std::vector<std::string>> keys_of_watch;

  bool open_queue() {
    if (queue.valid()) return true;
    queue.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    return queue.valid();
  }

  // The keys at or below `key`, as a range of `directories`.
  template <typename Each>
  void each_at_or_below(const std::string& key, Each each) {
    for (auto it = directories.lower_bound(key); it != directories.end(); ++it) {
      const std::string& k = it->first;
      if (k.compare(0, key.size(), key) != 0) break;
      if (k.size() > key.size() && k[key.size()] != '/') continue;
      each(*it);
    }
  }

  bool watches_below(const std::string& key) {
    bool found = false;
    each_at_or_below(key, [&](const auto& entry) {
      if (entry.first != key && entry.second.wanted) found = true;
    });
    return found;
  }

  void drop(std::map<std::string, directory>::iterator it) {
    const int wd = it->second.wd;
    std::vector<std::string>& keys = keys_of_watch[wd];
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == it->first) {
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    if (keys.empty()) {
      keys_of_watch.erase(wd);
      ::inotify_rm_watch(queue.get(), wd);
    }
    directories.erase(it);
  }

  // Watches the one directory `key` (its parent is watched already). False
  // when it cannot be watched. A directory watched before is watched again:
  // the same one keeps its watch, and what it queued meanwhile; one that took
  // its place gets a watch of its own.
  bool add(const std::string& key) {
    const auto found = directories.find(key);
    if (found != directories.end() && found->second.fresh) return true;
    if (found == directories.end() && keys_of_watch.size() >= most_watches) return false;
    const std::string path = path_of_key(key);
    const int wd = ::inotify_add_watch(queue.get(), path.c_str(), watch_mask);
    if (wd < 0) {
      // Gone, not a directory, a link, refused, or the system's limit.
      if (found != directories.end()) drop(found);
      return false;
    }
    if (found != directories.end()) {
      if (found->second.wd == wd) {
        found->second.fresh = true;
        return true;
      }
      const bool wanted = found->second.wanted;
      drop(found);
      directories[key].wanted = wanted;
    }
    directory& entry = directories[key];
    entry.wd = wd;
    entry.fresh = true;
    keys_of_watch[wd].push_back(key);
    return true;
  }

  void clear() {
    directories.clear();
    keys_of_watch.clear();
    queue.reset();
  }

  void take(const inotify_event& event, change_sink& sink);
};

change_watch::change_watch() : state_(std::make_unique<state>()) {}
change_watch::~change_watch() = default;

std::string_view change_watch::key_of(std::string_view path, std::string&) {
  // Absolute, with no empty, "." or ".." component and no trailing separator;
  // each component is looked at from the separator before it. Asked of every
  // record at every pass, so the path is read once.
  const std::size_t size = path.size();
  if (size < 2 || path.front() != '/' || path.back() == '/') return {};
  const char* const begin = path.data();
  const char* const end = begin + size;
  if (std::memchr(begin, '\0', size) != nullptr) return {};
  for (const char* at = begin; at != nullptr && at < end;
       at = static_cast<const char*>(std::memchr(at + 1, '/', static_cast<std::size_t>(end - at - 1)))) {
    // `at` is a separator, and a component follows it (none is trailing).
    const std::size_t left = static_cast<std::size_t>(end - at - 1);
    if (at[1] == '/') return {};
    if (at[1] != '.') continue;
    if (left == 1 || at[2] == '/') return {};  // "."
    if (at[2] == '.' && (left == 2 || at[3] == '/')) return {};  // ".."
  }
  return path;
}

change_watch::coverage change_watch::watch(const std::string& key, std::string_view) {
  if (internal::seam_watch_fault(watch_op::add, key) == watch_fault::no_watch)
    return coverage::unwatched;
  state& s = *state_;
  const auto known = s.directories.find(key);
  if (known != s.directories.end() && known->second.fresh && known->second.wanted)
    return coverage::watched;
  if (!s.open_queue()) return coverage::unwatched;
  struct statfs fs {};
  const std::string path = path_of_key(key);
  if (retry_interrupted([&] { return ::statfs(path.c_str(), &fs); }) != 0 || changes_unseen_on(fs))
    return coverage::unwatched;
  // From the root down: once a parent is watched, whatever replaces the
  // directory below it (another one, a link) is a change of the parent.
  std::size_t end = 0;
  for (;;) {
    const std::string ancestor = key.substr(0, end);
    if (!s.add(ancestor)) return coverage::unwatched;
    if (end == key.size()) break;
    end = key.find('/', end + 1);
    if (end == std::string::npos) end = key.size();
  }
  s.directories[key].wanted = true;
  return coverage::watched;
}

void change_watch::state::take(const inotify_event& event, change_sink& sink) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    for (auto& entry : directories) entry.second.fresh = false;
    sink.lost("");
    return;
  }
  const auto found = keys_of_watch.find(event.wd);
  if (found == keys_of_watch.end()) return;  // a watch already given up
  const std::vector<std::string> keys = found->second;
  for (const std::string& key : keys) {
    if ((event.mask & IN_IGNORED) != 0) {
      // The directory is gone (removed, or its file system unmounted).
      each_at_or_below(key, [](auto& entry) { entry.second.fresh = false; });
      const auto it = directories.find(key);
      if (it != directories.end()) directories.erase(it);
      sink.lost(key);
    } else if (event.len > 0) {
      const std::string entry = key_of_entry(key, event.name);
      each_at_or_below(entry, [](auto& below) { below.second.fresh = false; });
      sink.changed(entry);
    } else {
      // The directory itself: moved, removed or given other attributes. A
      // moved one is watched on, under its new name: that watch is let go.
      if ((event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT)) != 0)
        each_at_or_below(key, [](auto& below) { below.second.fresh = false; });
      sink.changed(key);
    }
  }
  if ((event.mask & IN_IGNORED) != 0) keys_of_watch.erase(event.wd);
}

void change_watch::drain(change_sink& sink) {
  state& s = *state_;
  if (!s.queue.valid()) return;
  const watch_fault fault = internal::seam_watch_fault(watch_op::drain, "");
  if (fault == watch_fault::error) {
    s.clear();
    sink.lost("");
    return;
  }
  char* const buffer = reinterpret_cast<char*>(s.buffer.data());
  const std::size_t room = s.buffer.size() * sizeof(std::uint64_t);
  for (;;) {
    const ssize_t got = retry_interrupted([&] { return ::read(s.queue.get(), buffer, room); });
    if (got < 0 && posix::failed_with(EAGAIN)) break;
    if (got <= 0) {
      // The queue failed: nothing that it would have said can be known.
      s.clear();
      sink.lost("");
      return;
    }
    // Dropped: as past the queue's length, or never said at all.
    if (fault == watch_fault::overflow || fault == watch_fault::missed) continue;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      s.take(*event, sink);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (fault == watch_fault::overflow) {
    inotify_event overflow {};
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    s.take(overflow, sink);
  }
}

void change_watch::forget(const std::string& key) {
  state& s = *state_;
  auto found = s.directories.find(key);
  if (found == s.directories.end()) return;
  found->second.wanted = false;
  // This directory, then each above it, while nothing below still needs it.
  for (std::string at = key;; at = parent_key(at)) {
    auto it = s.directories.find(at);
    if (it != s.directories.end()) {
      if (it->second.wanted || s.watches_below(at)) return;
      s.drop(it);
    }
    if (at.empty()) return;
  }
}

std::uint64_t change_watch::file_size(const std::string& path, bool& watchable) {
  watchable = true;
  if (path.find('\0') != std::string::npos) return no_file_size;
  struct stat st {};
  if (retry_interrupted([&] { return ::stat(path.c_str(), &st); }) != 0) return no_file_size;
  // A write through another link is reported in that link's directory.
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) watchable = false;
  return posix::size_of(st);
}

std::size_t change_watch::watch_count() const noexcept { return state_->keys_of_watch.size(); }

}  // namespace velmora::platform
