// One index of rclist: a hash table from a record's key to its list position.
//
// Open addressing with linear probing and backward-shift deletion, so a slot
// costs one position and a tag and no tombstones build up. The hash is keyed
// with a per-list random seed: keys from a hostile store file cannot be chosen
// to collide. Nothing walks an index in key order, so no order is kept.
#ifndef VELMORA_STORE_RCLIST_INDEX_H
#define VELMORA_STORE_RCLIST_INDEX_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <string_view>
#include <vector>

#include "store/rclist_item.h"

namespace velmora::store {

// Seeded 64-bit hash of a byte string (all bits well mixed).
std::uint64_t keyed_hash(const void* data, std::size_t size, std::uint64_t seed) noexcept;

// A seed that differs from process to process.
std::uint64_t random_hash_seed() noexcept;

// The key of the primary-identifier index.
struct primary_id_key {
  using view = const res_id&;
  static view of(const rclist_item& item) noexcept { return item.primary_id; }
  static std::uint64_t hash(view key, std::uint64_t seed) noexcept {
    return keyed_hash(key.data(), res_id::size, seed);
  }
};

// The key of the secondary-identifier index.
struct secondary_id_key {
  using view = const res_id&;
  static view of(const rclist_item& item) noexcept { return item.secondary_id; }
  static std::uint64_t hash(view key, std::uint64_t seed) noexcept {
    return keyed_hash(key.data(), res_id::size, seed);
  }
};

// The key of the path index: the exact bytes, case and separators kept.
struct path_key {
  using view = std::string_view;
  static view of(const rclist_item& item) noexcept { return item.path; }
  static std::uint64_t hash(view key, std::uint64_t seed) noexcept {
    return keyed_hash(key.data(), key.size(), seed);
  }
};

template <class Key>
class rclist_index {
 public:
  using position = std::list<rclist_item>::iterator;
  using key_view = typename Key::view;

  explicit rclist_index(std::uint64_t seed) noexcept : seed_(seed) {}

  // The position under `key`, if any.
  bool find(key_view key, position& out) const noexcept {
    if (count_ == 0) return false;
    const std::uint64_t h = Key::hash(key, seed_);
    const std::uint32_t tag = tag_of(h);
    for (std::size_t i = static_cast<std::size_t>(h) & mask_;; i = (i + 1) & mask_) {
      const slot& s = slots_[i];
      if (s.tag == 0) return false;
      if (s.tag == tag && Key::of(*s.pos) == key) {
        out = s.pos;
        return true;
      }
    }
  }

  // Points the entry under the record's key at `pos`, adding it or
  // overwriting the position that stands there.
  void assign(position pos) {
    if (over_load(count_ + 1, slots_.size())) grow(count_ + 1);
    const key_view key = Key::of(*pos);
    const std::uint64_t h = Key::hash(key, seed_);
    const std::uint32_t tag = tag_of(h);
    for (std::size_t i = static_cast<std::size_t>(h) & mask_;; i = (i + 1) & mask_) {
      slot& s = slots_[i];
      if (s.tag == 0) {
        s.pos = pos;
        s.tag = tag;
        ++count_;
        return;
      }
      if (s.tag == tag && Key::of(*s.pos) == key) {
        s.pos = pos;
        return;
      }
    }
  }

  // Removes the entry under `key`, whatever position it holds.
  void remove(key_view key) noexcept {
    if (count_ == 0) return;
    const std::uint64_t h = Key::hash(key, seed_);
    const std::uint32_t tag = tag_of(h);
    std::size_t i = static_cast<std::size_t>(h) & mask_;
    for (;; i = (i + 1) & mask_) {
      const slot& s = slots_[i];
      if (s.tag == 0) return;
      if (s.tag == tag && Key::of(*s.pos) == key) break;
    }
    // Backward shift: pull later members of the probe run into the hole.
    std::size_t hole = i;
    for (std::size_t j = (hole + 1) & mask_; slots_[j].tag != 0; j = (j + 1) & mask_) {
      const std::size_t home = home_of(*slots_[j].pos);
      if (((j - home) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = slot{};
    --count_;
  }

  void clear() noexcept {
    for (slot& s : slots_) s = slot{};
    count_ = 0;
  }

  void reserve(std::size_t count) {
    if (over_load(count, slots_.size())) grow(count);
  }

  std::size_t size() const noexcept { return count_; }
  std::size_t capacity_bytes() const noexcept { return slots_.capacity() * sizeof(slot); }

 private:
  struct slot {
    position pos{};
    std::uint32_t tag = 0;  // 0: empty
  };

  // At most 4 of 5 slots in use: with the tags beside the positions, a probe
  // run at that load still spans only a cache line or two, and a table of
  // 100k entries stays at 2^17 slots.
  static bool over_load(std::size_t count, std::size_t capacity) noexcept {
    return count > capacity - capacity / 5;
  }

  static std::uint32_t tag_of(std::uint64_t h) noexcept {
    return static_cast<std::uint32_t>(h >> 32) | 1u;
  }

  std::size_t home_of(const rclist_item& item) const noexcept {
    return static_cast<std::size_t>(Key::hash(Key::of(item), seed_)) & mask_;
  }

  void grow(std::size_t count) {
    std::size_t capacity = slots_.empty() ? 16 : slots_.size();
    while (over_load(count, capacity)) capacity *= 2;
    std::vector<slot> old(capacity);
    old.swap(slots_);
    mask_ = capacity - 1;
    for (const slot& s : old) {
      if (s.tag == 0) continue;
      std::size_t i = home_of(*s.pos);
      while (slots_[i].tag != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<slot> slots_;
  std::size_t count_ = 0;
  std::size_t mask_ = 0;
  std::uint64_t seed_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_RCLIST_INDEX_H
