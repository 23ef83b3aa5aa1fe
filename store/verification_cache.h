// The file check of a reload and of the enumeration, remembered for the
// process: for each path, the size that the last directory search found,
// trusted again while the kernel's change notifications (change_watch.h)
// report nothing that could have changed it, so that a pass over the list
// asks the disk only about the files that changed.
//
// What makes a remembered size untrusted: a notification naming its path,
// its directory or a directory above it (renames included); an overflow or
// error of the watch over it; its directory having no watch. And what makes
// it unused: a record whose path or size differs from what was remembered,
// since a remembered size is given only where it equals the size the caller
// expects. So an answer from the cache can only keep a record: each answer
// that drops one comes from the disk, and a missed notification can at worst
// keep a record that a full verification would drop.
//
// The first pass (a process's first load) asks about every file and neither
// watches nor remembers anything, as the check did before the cache: the
// watches and the bookkeeping would make it cost a fifth more (a third under
// Wine), and a process that looks once gains nothing from them. They come
// with the second pass, which asks about every file once more.
//
// Paths are remembered by a 64-bit keyed hash (secrets of this process) and
// their length, not by their bytes, which the list holds already: two paths
// of one length and one hash (for a million paths, less than one chance in
// 10^7) would share what is remembered, which again can only keep a record.
//
// Safe for any number of threads: each call holds the cache's own lock for
// its length, except while it asks the disk.
#ifndef VELMORA_STORE_VERIFICATION_CACHE_H
#define VELMORA_STORE_VERIFICATION_CACHE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/change_watch.h"
#include "store/keyed_hash.h"

namespace velmora::store {

class verification_cache {
 public:
  verification_cache();
  verification_cache(const verification_cache&) = delete;
  verification_cache& operator=(const verification_cache&) = delete;

  // Takes in what the kernel reported since the last call: at the start of
  // each pass over the list (a reload's check, an enumeration).
  void refresh();

  // Makes room for a pass over `paths` records, so that a first pass does
  // not grow the cache on the way.
  void expect(std::size_t paths);

  // What platform::look_up_file_size(path) gives now, or `expected` where
  // the size remembered for `path` is `expected` and nothing reported since
  // the search that found it touched it (nothing there where `expected` is
  // no_file_size). A look that could not tell is never remembered: the next
  // call asks the disk again. Throws std::bad_alloc.
  platform::file_size_answer look_up(const std::string& path, std::uint64_t expected);

  // Held answers, for a caller that knows which paths and sizes it asked
  // about before and would rather not ask again. The same as above, and in
  // `held` whether the cache now remembers the answer it gives for `path`:
  // it then stays the answer to the same question while epoch() stays what
  // it was before the call, which a notification that voids a remembered
  // size, a watch let go, a remembered size replaced or remembered paths
  // dropped moves on. The epoch is never 0 (a caller's "none").
  platform::file_size_answer look_up(const std::string& path, std::uint64_t expected, bool& held);

  // The size of either answer, as platform::disk_file_size gives it.
  std::uint64_t file_size(const std::string& path, std::uint64_t expected) {
    return look_up(path, expected).size;
  }
  std::uint64_t file_size(const std::string& path, std::uint64_t expected, bool& held) {
    return look_up(path, expected, held).size;
  }
  std::uint64_t epoch() const noexcept { return epoch_.load(std::memory_order_acquire); }
  // The count of refreshes so far: what a pass that begins now marks as used.
  std::uint64_t passes() const;
  // A caller that relies on answers held since pass `since`, without asking
  // about them again, keeps what they rest on until it calls this again: the
  // paths remembered or used from that pass on are never dropped as unused,
  // nor the watches of their directories.
  void keep_held_since(std::uint64_t since);

  // What the calls so far did, for tests and measurements.
  struct counts {
    std::uint64_t asked = 0;       // the disk was asked
    std::uint64_t remembered = 0;  // answered from the cache
  };
  counts counted() const;
  std::size_t watch_count() const;
  std::size_t remembered_paths() const;

 private:
  // A directory that holds remembered paths. Its generation moves on with
  // every notification of it or above it, which voids what was remembered
  // under the old one.
  struct directory {
    std::string key;
    std::uint32_t generation = 1;
    bool watched = false;
    std::uint64_t tried_at = 0;  // the refresh at which a watch was last tried
    std::uint64_t used_at = 0;   // the refresh at which a path of it was last asked about
  };
  // One remembered path.
  struct entry {
    std::uint64_t hash;
    std::uint32_t length;
    std::uint32_t directory;  // index into directories_
    std::uint64_t size;
    std::uint32_t generation;  // its directory's when remembered; 0: voided
    std::uint32_t used_at;     // the refresh at which it was last asked about (low bits)
  };
  class notification_sink;

  // Between the construction and the second refresh (read without the lock).
  bool first_pass() const noexcept { return first_pass_.load(std::memory_order_acquire); }
  // What a remembered size says: found with that size, or nothing there.
  static platform::file_size_answer remembered_answer(std::uint64_t size) noexcept;
  std::uint64_t hash_of(std::string_view key) const noexcept;
  // The entry for the key, or entries_.size().
  std::size_t find(std::uint64_t hash, std::size_t length) const noexcept;
  bool trusted(const entry& e) const noexcept;
  std::uint32_t directory_of(std::string_view key);
  // Watches `d` where it is not; `file_path` is the path of a file in it.
  bool watched(directory& d, const std::string& file_path);
  // Stores `fresh` at `at`, or as a new entry where `at` is entries_.size().
  void remember(const entry& fresh, std::size_t at);
  void index(std::size_t at);
  void rebuild_index(std::size_t slots);
  void grow();
  void sweep();
  static void next_generation(directory& d) noexcept;
  // An answer that the cache held may no longer be the same.
  void move_epoch() noexcept { epoch_.fetch_add(1, std::memory_order_release); }
  // Whether a refresh count (or its low bits) lies at or after held_since_.
  bool in_use(std::uint64_t used_at) const noexcept;
  void void_path(std::string_view key);
  void void_below(std::string_view key);

  mutable std::mutex lock_;
  platform::change_watch watch_;
  std::string key_buffer_;  // where change_watch::key_of makes a key
  const hash_key secrets_;
  std::vector<directory> directories_;
  std::map<std::string, std::uint32_t, std::less<>>
      directory_index_;  // sorted: a subtree is a range
  // Entries in the order they were first asked about, which is the list's
  // order at the next pass too: the entry after the last one asked about is
  // tried before the hash index, and is found there, in memory order,
  // whenever the list kept its order.
  std::vector<entry> entries_;
  std::vector<std::uint32_t> index_;  // open addressing: entry position + 1, 0 for none
  std::size_t next_ = 0;
  std::uint32_t last_directory_ = 0;  // of the last path asked about
  std::uint64_t moved_ = 0;           // entries added or moved: a position found before is stale
  std::uint64_t refreshes_ = 1;
  std::atomic<bool> first_pass_{true};
  std::uint64_t swept_at_ = 0;
  std::uint64_t voided_ = 0;  // notifications taken in; a search older than one is not remembered
  std::atomic<std::uint64_t> epoch_{1};           // moved on under lock_
  std::uint64_t held_since_ = ~std::uint64_t{0};  // see keep_held_since; all bits: nothing held
  counts counts_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_VERIFICATION_CACHE_H
