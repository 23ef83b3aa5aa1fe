// One index of rclist: a hash table from a record's key to its list position.
//
// Open addressing with linear probing and backward-shift deletion, so no
// tombstones build up. A slot holds 32 bits of its key's hash and the
// record's position, nothing more: the key itself is compared in the record,
// which every lookup that finds it reads anyway to hand it out, and a table
// of small slots keeps far more of itself in the caches and under the
// address translation's reach; a key that is not listed is told apart by its
// hash bits alone but once in four billion probes. The hash is keyed with per-index
// random secrets, so that keys from a hostile store file cannot be chosen to
// collide without them (keyed_hash.h says how far that goes); a slot's home
// follows from the 32 hash bits it keeps, so growing never hashes a key
// again. Nothing walks an index in key order, so no order is kept.
#ifndef VELMORA_STORE_RCLIST_INDEX_H
#define VELMORA_STORE_RCLIST_INDEX_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <list>
#include <string_view>
#include <utility>
#include <vector>

#include "store/keyed_hash.h"
#include "store/rclist_item.h"

namespace velmora::store {

// A record as rclist holds it: the record, and the versions of the list that
// hold it (see rclist's versions): from `added` up to, not including, `left`.
//
// `vouched` is a note of the reload's file check (0: none): the mark, given
// by the check's cache, under which the cache held that the file at the
// record's path has the record's size. It speaks of the path and size alone,
// so it goes with them wherever the record is copied, and it is void once the
// path changes. Only a reload reads or writes it, one at a time, also in
// records that a pinned version holds (which are otherwise never changed):
// no reader of the list looks at it.
inline constexpr std::uint64_t still_listed = std::numeric_limits<std::uint64_t>::max();
struct listed_record {
  explicit listed_record(rclist_item record, std::uint64_t added_in = 0,
                         std::uint64_t left_in = still_listed,
                         std::uint64_t vouched_as = 0) noexcept
      : item(std::move(record)), added(added_in), left(left_in), vouched(vouched_as) {}

  rclist_item item;
  std::uint64_t added;
  std::uint64_t left;
  mutable std::uint64_t vouched;
};
// Records in order, as rclist keeps them and as a reload decodes them aside.
using record_nodes = std::list<listed_record>;

// Identifier keys.
struct id_key_traits {
  using view = const res_id&;
  static std::uint64_t hash(view key, const hash_key& secrets) noexcept {
    return keyed_hash(key.data(), res_id::size, secrets);
  }
};

// The key of the primary-identifier index.
struct primary_id_key : id_key_traits {
  static view of(const rclist_item& item) noexcept { return item.primary_id; }
  static bool equal(const rclist_item& record, view key) noexcept {
    return record.primary_id == key;
  }
};

// The key of the secondary-identifier index.
struct secondary_id_key : id_key_traits {
  static view of(const rclist_item& item) noexcept { return item.secondary_id; }
  static bool equal(const rclist_item& record, view key) noexcept {
    return record.secondary_id == key;
  }
};

// The key of the path index: the exact bytes, case and separators kept.
struct path_key {
  using view = std::string_view;
  static view of(const rclist_item& item) noexcept { return item.path; }
  static bool equal(const rclist_item& record, view key) noexcept {
    return view(record.path) == key;
  }
  static std::uint64_t hash(view key, const hash_key& secrets) noexcept {
    return keyed_hash(key.data(), key.size(), secrets);
  }
};

template <class Key>
class rclist_index {
  struct slot;

 public:
  using position = record_nodes::iterator;
  using key_view = typename Key::view;
  // The slots, as a larger copy of the table is made aside (grown_for).
  using table = std::vector<slot>;

  explicit rclist_index(const hash_key& secrets) noexcept : secrets_(secrets) {}

  // The position under `key`, if any.
  bool find(key_view key, position& out) const noexcept {
    if (count_ == 0) return false;
    const std::uint32_t tag = tag_of(key);
    for (std::size_t i = home_of(tag);; i = next(i)) {
      const slot& s = slots_[i];
      if (s.tag == 0) return false;
      if (s.tag == tag && Key::equal(s.pos->item, key)) {
        out = s.pos;
        return true;
      }
    }
  }

  // Points the entry under the record's key at `pos`, adding it or
  // overwriting the position that stands there. True when it took the entry
  // over from another record.
  bool assign(position pos) {
    if (over_load(count_ + 1, slots_.size())) rebuild(grown_capacity(count_ + 1));
    const key_view key = Key::of(pos->item);
    const std::uint32_t tag = tag_of(key);
    for (std::size_t i = home_of(tag);; i = next(i)) {
      slot& s = slots_[i];
      if (s.tag == 0) {
        s = slot{tag, pos};
        ++count_;
        return false;
      }
      if (s.tag == tag && Key::equal(s.pos->item, key)) {
        const bool taken_over = s.pos != pos;
        s.pos = pos;
        return taken_over;
      }
    }
  }

  // Where the entry under `from`'s key designates `from`, makes it designate
  // `to`, a record with the same key (another record's entry stays).
  void repoint(position from, position to) noexcept {
    const std::uint32_t tag = tag_of(Key::of(from->item));
    for (std::size_t i = home_of(tag); count_ != 0; i = next(i)) {
      slot& s = slots_[i];
      if (s.tag == 0) return;
      if (s.pos == from) {
        s.pos = to;
        return;
      }
    }
  }

  // Removes the entry under `key`, whatever position it holds.
  void remove(key_view key) noexcept {
    if (count_ == 0) return;
    const std::uint32_t tag = tag_of(key);
    std::size_t i = home_of(tag);
    for (;; i = next(i)) {
      const slot& s = slots_[i];
      if (s.tag == 0) return;
      if (s.tag == tag && Key::equal(s.pos->item, key)) break;
    }
    // Backward shift: pull later members of the probe run into the hole when
    // the hole lies between their home and where they stand.
    std::size_t hole = i;
    for (std::size_t j = next(hole); slots_[j].tag != 0; j = next(j)) {
      const std::size_t home = home_of(slots_[j].tag);
      if (distance(home, j) >= distance(hole, j)) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = slot{};
    --count_;
  }

  // Removes every entry and gives the table's memory back.
  void clear() noexcept {
    std::vector<slot>().swap(slots_);
    count_ = 0;
  }

  // Makes room for `count` entries at once (a load knows its count).
  void reserve(std::size_t count) {
    if (over_load(count, slots_.size())) rebuild(capacity_for(count));
  }

  // A larger copy of the table, made aside while readers go on using this
  // one, for `count` entries; empty when the table holds them already.
  // adopt() puts it in place (a change that cannot wait for the copy).
  table grown_for(std::size_t count) const {
    if (!over_load(count, slots_.size())) return {};
    table grown(grown_capacity(count));
    for (const slot& s : slots_)
      if (s.tag != 0) place(grown, s);
    return grown;
  }
  // Takes `grown` (from grown_for, with no change since) and leaves the old
  // table in it, to be freed later.
  void adopt(table& grown) noexcept {
    if (!grown.empty()) slots_.swap(grown);
  }

  std::size_t size() const noexcept { return count_; }
  std::size_t capacity_bytes() const noexcept { return slots_.capacity() * sizeof(slot); }

  // Calls `visit` with the position of every entry, in the table's order.
  template <class Visit>
  void for_each_position(Visit visit) const noexcept {
    for (const slot& s : slots_)
      if (s.tag != 0) visit(s.pos);
  }

 private:
  struct slot {
    std::uint32_t tag = 0;  // 32 bits of the key's hash, never 0; 0: empty
    position pos{};
  };

  // At most 3 of 4 slots in use, so probe runs stay a few slots long.
  static bool over_load(std::size_t count, std::size_t capacity) noexcept {
    return std::uint64_t{count} * 4 > std::uint64_t{capacity} * 3;
  }
  static std::size_t capacity_for(std::size_t count) noexcept {
    const std::size_t capacity = count / 3 * 4 + (count % 3) * 4 / 3 + 1;
    return capacity < 16 ? 16 : capacity;
  }
  // Grows by half: a loaded list was sized exactly, and a list that grows by
  // appends keeps at least half of its slots in use.
  std::size_t grown_capacity(std::size_t count) const noexcept {
    const std::size_t wanted = slots_.size() + slots_.size() / 2;
    const std::size_t needed = capacity_for(count);
    return wanted > needed ? wanted : needed;
  }

  std::uint32_t tag_of(key_view key) const noexcept {
    return static_cast<std::uint32_t>(Key::hash(key, secrets_) >> 32) | 1u;
  }
  // Maps the tag onto [0, capacity) by multiplication, for any capacity.
  std::size_t home_of(std::uint32_t tag) const noexcept {
    return static_cast<std::size_t>((std::uint64_t{tag} * slots_.size()) >> 32);
  }
  std::size_t next(std::size_t i) const noexcept { return i + 1 == slots_.size() ? 0 : i + 1; }
  // Steps from `from` forward to `to`, wrapping around the end.
  std::size_t distance(std::size_t from, std::size_t to) const noexcept {
    return to >= from ? to - from : to + slots_.size() - from;
  }

  void rebuild(std::size_t capacity) {
    std::vector<slot> old(capacity);
    old.swap(slots_);
    for (const slot& s : old)
      if (s.tag != 0) place(slots_, s);
  }
  // Puts `s` into the first free slot from its home in `into`.
  static void place(table& into, const slot& s) noexcept {
    const std::size_t size = into.size();
    std::size_t i = static_cast<std::size_t>((std::uint64_t{s.tag} * size) >> 32);
    while (into[i].tag != 0) i = i + 1 == size ? 0 : i + 1;
    into[i] = s;
  }

  std::vector<slot> slots_;
  std::size_t count_ = 0;
  hash_key secrets_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_RCLIST_INDEX_H
