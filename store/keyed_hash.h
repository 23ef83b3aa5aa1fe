// Seeded hashing of byte strings for the record list's hash tables.
//
// The hash is this project's own, built on folded multiplication
// (keyed_hash.cpp). SipHash-1-3, a keyed hash with published analysis, was
// measured in its place and nearly doubled the time of a lookup by path
// (rclist_bench), so this one stays, with these limits.
//
// What it resists. Each table draws its own secrets in each process, and no
// hash value or slot order leaves the process. Every multiply takes an input
// word xored with a secret or with the running state, which carries the
// secrets, so zeroing a product (and with it whatever came before, the known
// weakness of unkeyed folded-multiply hashes) takes an input word equal to a
// secret or to the state: a 64-bit guess. Keys found by trying to collide
// under secrets that an attacker knows do not collide under a table's own,
// and key families built to collide in simple multiplicative hashes spread
// out (the tests show both).
//
// What it does not claim. The construction has no published analysis: it is
// not known to be a pseudorandom function, so there may be input differences
// that collide under most secrets, which no one has searched for. Someone who
// sees hash values, or times enough lookups to learn which keys share a probe
// run, may be able to work the secrets out; nothing shows either to a store
// file. The four secrets are drawn each on its own (store/random_words.h:
// std::random_device mixed with the clock), 256 bits; where std::random_device
// fails, they follow from the clock and an address, which someone on the same
// machine can narrow down. Someone who reads the
// process's memory knows the secrets. And equal keys are not collisions: many
// records with one path are one key, which a table holds once.
#ifndef VELMORA_STORE_KEYED_HASH_H
#define VELMORA_STORE_KEYED_HASH_H

#include <cstddef>
#include <cstdint>

namespace velmora::store {

// The secrets that choose one hash function out of the family.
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
