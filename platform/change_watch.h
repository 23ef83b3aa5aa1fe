// The kernel's change notifications, for a cache of answers about files that
// must learn when an answer it remembers may have gone stale.
//
// Paths are named by keys (key_of): a directory's key, the separator and an
// entry's name make that entry's key; changes arrive under the same keys. A
// watched directory is one whose changes are reported from the moment
// watch() says so: every entry in it created, removed, renamed from or to,
// written or given other attributes; the directory itself removed, renamed or
// given other attributes; and whatever makes its path lead elsewhere or
// nowhere (a directory above it renamed, moved, replaced or made unreachable,
// a link on the way retargeted). A change of a directory stands for
// everything below it, which the report does not list.
//
// What stays unreported, and must be asked every time: directories that
// watch() gives unwatched (a network or user-space file system, whose other
// clients' changes no local notification shows; the limit of watches;
// Windows: a path through a junction, a mounted volume or a short name that a
// notification would name otherwise, a volume on a device that is unplugged
// while the system runs), and whatever a drain reports lost (an overflow of
// the kernel's queue, an error of a watch). Known gaps, where a change can be
// missed: Windows, a file system mounted over a directory on the way after it
// was watched, and a hard link written through another directory.
//
// Backends. POSIX: inotify, one watch for each watched directory, and at
// each drain a look (one stat) at whether each watched path still leads to
// the directory watched, which finds what happened above it (inotify has no
// watch of a subtree, and a watch of each directory above costs the kernel a
// walk over every entry it caches there). Windows: ReadDirectoryChangesW,
// overlapped, on a completion port that only drain() looks at, so no thread
// is needed; one watch of the whole volume from its root, since a handle held
// open on any other directory keeps every directory above it from being
// renamed. Under Wine, whose watch of a subtree does not report below
// directories that existed when it began and whose open directories block no
// rename, one watch for each directory and each directory above it instead.
//
// Not safe for concurrent use: one owner calls it, under a lock of its own.
// Nothing here throws but std::bad_alloc.
#ifndef VELMORA_PLATFORM_CHANGE_WATCH_H
#define VELMORA_PLATFORM_CHANGE_WATCH_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_types.h"

namespace velmora::platform {

// What a drain reports, in the order it was noticed.
class change_sink {
 public:
  // The entry under `key` changed; when it is a directory, so may have
  // anything below it. Its own directory and those above it stay watched.
  virtual void changed(std::string_view key) = 0;
  // Changes under the directory `key` ("" for every directory) may have been
  // missed: its entries and everything below them are to be asked again, and
  // the directories there are no longer watched until watch() says so again.
  virtual void lost(std::string_view key) = 0;

 protected:
  ~change_sink() = default;
};

class change_watch {
 public:
  // Watches nothing yet; the system's objects are made on first use.
  change_watch();
  // Ends every watch and gives the system's objects back.
  ~change_watch();
  change_watch(const change_watch&) = delete;
  change_watch& operator=(const change_watch&) = delete;

  // The separator between a directory's key and an entry's name.
  static const char separator;

  // The key of `path`: `path` itself, or a text made in `buffer`; empty for
  // a path that notifications could not be matched to: not absolute, a
  // component that is empty, "." or "..", a trailing separator, a zero byte;
  // Windows: not on a drive letter, a stream, a device or wildcard, a
  // component ending in a dot or a space or looking like a short name, 260
  // bytes or more. POSIX keys are the path itself; Windows keys fold case
  // and separators as the file system does, in UTF-8. The directory of a key
  // is all before its last separator (POSIX: "" for the root).
  static std::string_view key_of(std::string_view path, std::string& buffer);

  // What watch() gives: whether the directory's changes are reported from
  // now on, or must be asked every time (see above).
  enum class coverage { watched, unwatched };

  // Makes sure changes of the directory `key` are reported (see above) from
  // now on, until a drain reports it lost or a change of it or of a directory
  // above it. `entry` is the path of an entry in it, as key_of took it: the
  // system is asked by that spelling (Wine finds a name in another case only
  // by reading its directory). Cheap when it is watched already.
  coverage watch(const std::string& key, std::string_view entry);

  // Gives `sink` everything noticed since the last drain and waits for more;
  // a watch that failed or overflowed is reported lost, and made again at the
  // next watch() of a directory under it.
  void drain(change_sink& sink);

  // Ends the watch of the directory `key` and of the directories above it
  // that no other watched directory needs. Its changes may still be reported
  // by a drain, as changes under a directory no longer asked about.
  void forget(const std::string& key);

  // What look_up_file_size(path) gives, and in `watchable` whether
  // notifications of its directory follow that file: false for a file with
  // other hard links (POSIX), through which it may change unreported.
  // Safe on any thread: it touches no watch.
  static file_size_answer file_size(const std::string& path, bool& watchable);

  // How many of the system's watches this owner holds, for tests.
  std::size_t watch_count() const noexcept;

  // The most watches that one owner takes: beyond it directories stay
  // unwatched (inotify's limit is the user's, for all of its programs).
  static constexpr std::size_t most_watches = 8192;

  // The backend's watches and queue, defined in its own source file.
  struct state;

 private:
  std::unique_ptr<state> state_;
};

// The test seam's say over watches (see test_seam in platform.h).
enum class watch_op {
  add,    // a watch of the directory (key) is to be made
  drain,  // a watch (its directory's key; "" for the one inotify queue) is drained
};
enum class watch_fault {
  none,
  no_watch,  // add: the directory gets no watch, as past the limit of watches
  overflow,  // drain: what the watch queued is dropped, as when its queue overflows
  error,     // drain: the watch fails, as when its directory's volume goes
  missed,    // drain: what the watch queued is dropped without a word, as a
             // change that no notification reports (the gaps above)
};

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_CHANGE_WATCH_H
