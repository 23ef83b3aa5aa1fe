// Seeded hashing of byte strings for the record list's hash tables.
//
// The hash is this project's own, built on folded multiplication (below;
// keyed_hash.cpp draws the secrets). SipHash-1-3, a keyed hash with
// published analysis, was measured in its place and nearly doubled the time
// of a lookup by path (rclist_bench), so this one stays, with these limits.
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
#include <cstring>

namespace velmora::store {

// The secrets that choose one hash function out of the family.
struct hash_key {
  std::uint64_t secret[4];
};

// Secrets that differ from table to table and from process to process.
hash_key random_hash_key() noexcept;

// The secrets that `seed` determines (for tests that need a repeatable key).
hash_key hash_key_from_seed(std::uint64_t seed) noexcept;

// The hash is built on folded multiplication: the 128-bit product of two
// 64-bit words, its halves combined by xor, mixes every bit of both words in
// one instruction on 64-bit processors. Each 16-byte block is folded with a
// secret and the running state, three lanes side by side for long keys, so a
// 100-byte path costs a few dozen instructions with short dependency chains
// (a lookup spends its time waiting for memory, not hashing). Every operand
// carries a secret, so input bytes alone can never zero a product and cancel
// what came before (the opening comment says what that does and does not
// cover). It is defined here, in line, so that a table's probe has it in
// line: a lookup by path at 100k records takes about 10 ns less.
namespace keyed_hash_parts {

inline std::uint64_t load64(const unsigned char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint64_t load32(const unsigned char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

struct product128 {
  std::uint64_t low, high;
};

inline product128 multiply(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 uint128;  // a GCC and Clang type
  const uint128 p = static_cast<uint128>(a) * b;
  return {static_cast<std::uint64_t>(p), static_cast<std::uint64_t>(p >> 64)};
#else
  // 32-bit targets: four 32x32 products. The middle sum cannot overflow:
  // (2^32-1)^2 + 2 * (2^32-1) = 2^64 - 1.
  const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  const std::uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo;
  const std::uint64_t lo_hi = a_lo * b_hi, hi_hi = a_hi * b_hi;
  const std::uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + lo_hi;
  return {(middle << 32) | (lo_lo & 0xFFFFFFFFu), hi_hi + (hi_lo >> 32) + (middle >> 32)};
#endif
}

inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
  const product128 p = multiply(a, b);
  return p.low ^ p.high;
}

}  // namespace keyed_hash_parts

// 64-bit hash of `size` bytes at `data` under `key`; every output bit
// depends on every input byte and on the length.
inline std::uint64_t keyed_hash(const void* data, std::size_t size, const hash_key& key) noexcept {
  using namespace keyed_hash_parts;
  const std::uint64_t* const s = key.secret;
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint64_t state = s[0] ^ fold(size ^ s[1], s[2]);
  std::uint64_t a = 0, b = 0;
  if (size <= 16) {
    // Up to 16 bytes as two words whose reads may overlap; with the length
    // already in the state, they still determine the bytes.
    if (size >= 4) {
      const std::size_t middle = (size >> 3) << 2;  // 0 below 8 bytes, else 4
      a = load32(p) << 32 | load32(p + middle);
      b = load32(p + size - 4) << 32 | load32(p + size - 4 - middle);
    } else if (size > 0) {
      a = std::uint64_t{p[0]} << 16 | std::uint64_t{p[size >> 1]} << 8 | p[size - 1];
    }
  } else {
    std::size_t left = size;
    if (left > 48) {
      std::uint64_t lane1 = state, lane2 = state;
      do {
        state = fold(load64(p) ^ s[1], load64(p + 8) ^ state);
        lane1 = fold(load64(p + 16) ^ s[2], load64(p + 24) ^ lane1);
        lane2 = fold(load64(p + 32) ^ s[3], load64(p + 40) ^ lane2);
        p += 48;
        left -= 48;
      } while (left > 48);
      state ^= lane1 ^ lane2;
    }
    for (; left > 16; left -= 16, p += 16) state = fold(load64(p) ^ s[1], load64(p + 8) ^ state);
    // The last 16 bytes, which may overlap the block before.
    a = load64(p + left - 16);
    b = load64(p + left - 8);
  }
  const product128 last = multiply(a ^ s[1], b ^ state);
  return fold(last.low ^ s[0] ^ size, last.high ^ s[1]);
}

}  // namespace velmora::store

#endif  // VELMORA_STORE_KEYED_HASH_H
