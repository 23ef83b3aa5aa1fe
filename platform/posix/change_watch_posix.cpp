// Change notifications, POSIX backend: inotify, one watch for each directory
// asked about, read without blocking at each drain, and at each drain a look
// at whether each watched path still leads to the directory that is watched.
//
// Why not a watch of every directory above as well: inotify has no watch of
// a subtree, and a watch costs the kernel a walk over every entry it caches
// under that directory, negative ones included (5 ms for /tmp on a machine
// that makes many files); a look at each watched directory's identity costs
// one stat, finds whatever made its path lead elsewhere (a directory above
// renamed, moved, replaced, made unreachable; a link on the way retargeted; a
// file system mounted over it), and lets a path go through links.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/change_watch.h"
#include "platform/file_types.h"
#include "platform/internal/seam.h"
#include "platform/posix/file_calls.h"
#include "platform/posix/os_call.h"
#include "platform/posix/scoped_fd.h"
#include "platform/posix/stat_fields.h"

namespace velmora::platform {

namespace {

using posix::retry_interrupted;

// Every change of an entry that may alter what its path names or its size,
// and of the directory itself. Changes of files that are no longer linked
// there are not asked for.
constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_EXCL_UNLINK;

// File systems whose files other machines or user-space servers change
// without a local notification (the magic numbers of statfs(2)).
bool changes_unseen_on(const struct statfs& fs) {
  constexpr long remote_types[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x65735546,  // FUSE (sshfs, virtiofs, ...)
      0x01021997,  // 9P
      0x00C36400,  // Ceph
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x73757245,  // Coda
      0x564C,      // NCP
      0x01161970,  // GFS2
      0x7461636F,  // OCFS2
      0x0BD00BD0,  // Lustre
  };
  for (long type : remote_types) {
    if (static_cast<long>(fs.f_type) == type) return true;
  }
  return false;
}

std::string path_of_key(const std::string& key) { return key.empty() ? std::string("/") : key; }

// The directory at `path`, as its device and inode; false when there is none.
bool identity_of(const std::string& path, dev_t& device, ino_t& inode) {
  struct stat st {};
  if (retry_interrupted([&] { return ::stat(path.c_str(), &st); }) != 0 || !S_ISDIR(st.st_mode))
    return false;
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

}  // namespace

const char change_watch::separator = '/';

struct change_watch::state {
  struct directory {
    int wd = -1;
    dev_t device = 0;  // what the watch is on
    ino_t inode = 0;
  };

  posix::scoped_fd queue;
  // What one read takes from the queue; on the heap, as a drain may run on a
  // host thread with a small stack. 8-byte units keep the events aligned.
  std::vector<std::uint64_t> buffer = std::vector<std::uint64_t>(8 * 1024);
  std::map<std::string, directory> directories;  // by key
  // A directory reached by two paths (a link, a bind mount) has one watch.
  std::unordered_map<int, std::vector<std::string>> keys_of_watch;

  bool open_queue() {
    if (queue.valid()) return true;
    queue.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    return queue.valid();
  }

  void drop(std::map<std::string, directory>::iterator it) {
    const int wd = it->second.wd;
    const auto found = keys_of_watch.find(wd);
    if (found != keys_of_watch.end()) {
      std::vector<std::string>& keys = found->second;
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == it->first) {
          keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
      if (keys.empty()) {
        keys_of_watch.erase(found);
        ::inotify_rm_watch(queue.get(), wd);
      }
    }
    directories.erase(it);
  }

  void clear() {
    directories.clear();
    keys_of_watch.clear();
    queue.reset();
  }

  void take(const inotify_event& event, change_sink& sink);
  void look_at_identities(change_sink& sink);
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
       at = static_cast<const char*>(
           std::memchr(at + 1, '/', static_cast<std::size_t>(end - at - 1)))) {
    // `at` is a separator, and a component follows it (none is trailing).
    const std::size_t left = static_cast<std::size_t>(end - at - 1);
    if (at[1] == '/') return {};
    if (at[1] != '.') continue;
    if (left == 1 || at[2] == '/') return {};                    // "."
    if (at[2] == '.' && (left == 2 || at[3] == '/')) return {};  // ".."
  }
  return path;
}

change_watch::coverage change_watch::watch(const std::string& key, std::string_view) {
  if (internal::seam_watch_fault(watch_op::add, key) == watch_fault::no_watch)
    return coverage::unwatched;
  state& s = *state_;
  if (s.directories.count(key) != 0) return coverage::watched;
  if (s.keys_of_watch.size() >= most_watches || !s.open_queue()) return coverage::unwatched;
  const std::string path = path_of_key(key);
  struct statfs fs {};
  if (retry_interrupted([&] { return ::statfs(path.c_str(), &fs); }) != 0 || changes_unseen_on(fs))
    return coverage::unwatched;
  // The same directory before and after the watch is made: then the watch
  // is on the one that the path leads to.
  state::directory made;
  dev_t device = 0;
  ino_t inode = 0;
  if (!identity_of(path, made.device, made.inode)) return coverage::unwatched;
  made.wd = ::inotify_add_watch(s.queue.get(), path.c_str(), watch_mask);
  if (made.wd < 0) return coverage::unwatched;  // gone, refused, or the system's limit
  std::vector<std::string>& keys = s.keys_of_watch[made.wd];
  keys.push_back(key);
  const auto entry = s.directories.emplace(key, made).first;
  if (!identity_of(path, device, inode) || device != made.device || inode != made.inode) {
    s.drop(entry);
    return coverage::unwatched;
  }
  return coverage::watched;
}

void change_watch::state::take(const inotify_event& event, change_sink& sink) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    sink.lost("");
    return;
  }
  const auto found = keys_of_watch.find(event.wd);
  if (found == keys_of_watch.end()) return;  // a watch already given up
  const std::vector<std::string> keys = found->second;
  for (const std::string& key : keys) {
    const auto it = directories.find(key);
    if ((event.mask & IN_IGNORED) != 0) {
      // The directory is gone (removed, or its file system unmounted).
      if (it != directories.end()) directories.erase(it);
      sink.lost(key);
    } else if (event.len > 0) {
      sink.changed(key + '/' + event.name);
    } else {
      // The directory itself: given other attributes, or moved or removed,
      // where its watch goes with it: that watch is let go.
      if ((event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT)) != 0 &&
          it != directories.end())
        drop(it);
      sink.changed(key);
    }
  }
  if ((event.mask & IN_IGNORED) != 0) keys_of_watch.erase(event.wd);
}

// A watched path that no longer leads to its directory is a change of that
// directory: its watch is let go, to be made again on the one there now.
void change_watch::state::look_at_identities(change_sink& sink) {
  for (auto it = directories.begin(); it != directories.end();) {
    const auto next = std::next(it);
    dev_t device = 0;
    ino_t inode = 0;
    if (!identity_of(path_of_key(it->first), device, inode) || device != it->second.device ||
        inode != it->second.inode) {
      const std::string key = it->first;
      drop(it);
      sink.changed(key);
    }
    it = next;
  }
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
  if (fault == watch_fault::overflow) sink.lost("");
  s.look_at_identities(sink);
}

void change_watch::forget(const std::string& key) {
  state& s = *state_;
  const auto found = s.directories.find(key);
  if (found != s.directories.end()) s.drop(found);
}

file_size_answer change_watch::file_size(const std::string& path, bool& watchable) {
  watchable = true;
  struct stat st {};
  const file_size_answer answer = posix::look_up_entry(path, st);
  // A write through another link is reported in that link's directory.
  if (answer.what == file_size_answer::kind::found && S_ISREG(st.st_mode) && st.st_nlink > 1)
    watchable = false;
  return answer;
}

std::size_t change_watch::watch_count() const noexcept { return state_->keys_of_watch.size(); }

}  // namespace velmora::platform
