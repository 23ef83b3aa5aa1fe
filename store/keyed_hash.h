// Seeded hashing of byte strings for the record list's hash tables.
#ifndef VELMORA_STORE_KEYED_HASH_H
#define VELMORA_STORE_KEYED_HASH_H

#include <cstddef>
#include <cstdint>

namespace velmora::store {

// The secrets that choose one hash function out of the family. Keys from a
// store file cannot be chosen to collide without knowing them, so every
// table draws its own.
struct hash_key {
  std::uint64_t secret[4];
};

// Secrets that differ from table to table and from process to process.
hash_key random_hash_key() noexcept;

// The secrets that `seed` determines (for tests that need a repeatable key).
hash_key hash_key_from_seed(std::uint64_t seed) noexcept;

// 64-bit hash of `size` bytes at `data` under `key`; every output bit
// depends on every input byte and on the length.
std::uint64_t keyed_hash(const void* data, std::size_t size, const hash_key& key) noexcept;

}  // namespace velmora::store

#endif  // VELMORA_STORE_KEYED_HASH_H
