// Seeded hashing of byte strings for the record list's hash tables.
//
// The hash is SipHash-1-3: SipHash (Aumasson and Bernstein, "SipHash: a fast
// short-input PRF", 2012) with one round per 8-byte word and three at the
// end. SipHash is a pseudorandom function of its 128-bit key: to someone who
// does not know the key, its outputs look like independent random values, so
// keys written into a store file cannot be chosen to collide, or to crowd
// one stretch of a table, however many of them the file holds. That rests on
//   - the key staying secret: each table draws its own in each process, it
//     never leaves memory, and no hash value or slot order leaves the process
//     (a lookup's time tells about one probe run at most);
//   - SipHash's analysis. Its authors proposed 2-4 as a message
//     authentication code, against which no attack is known; for hash
//     tables, whose outputs no attacker sees, they expect fewer rounds to be
//     enough, and 1-3 is what the hash tables of Python and of Rust's
//     standard library use.
// It does not resist someone who knows the key (who reads the process's
// memory), and it cannot make equal keys differ: many records with one path
// are one key, which a table holds once.
#ifndef VELMORA_STORE_KEYED_HASH_H
#define VELMORA_STORE_KEYED_HASH_H

#include <cstddef>
#include <cstdint>

namespace velmora::store {

// SipHash's 128-bit key as two little-endian words: secret[0] is the key's
// first 8 bytes, secret[1] its last 8.
struct hash_key {
  std::uint64_t secret[4];  // measurement build: [2], [3] for the folded-multiply hash
};

// Measurement build: keyed_hash runs the folded-multiply hash when set.
extern bool use_legacy_keyed_hash;

// A key that differs from table to table and from process to process.
hash_key random_hash_key() noexcept;

// The key that `seed` determines (for tests that need a repeatable key).
hash_key hash_key_from_seed(std::uint64_t seed) noexcept;

// SipHash-1-3 of `size` bytes at `data` under `key`.
std::uint64_t keyed_hash(const void* data, std::size_t size, const hash_key& key) noexcept;

// SipHash with `compression_rounds` rounds per word and `finalization_rounds`
// at the end: keyed_hash is sip_hash<1, 3>; SipHash's published test vectors
// are of sip_hash<2, 4>, so tests check the one code with both.
template <int compression_rounds, int finalization_rounds>
std::uint64_t sip_hash(const void* data, std::size_t size, const hash_key& key) noexcept;

namespace sip_detail {

constexpr std::uint64_t rotate_left(std::uint64_t v, int bits) noexcept {
  return v << bits | v >> (64 - bits);
}

// Bytes in little-endian order, whatever the host's; compilers make one load
// of it where the host is little-endian.
inline std::uint64_t load_le64(const unsigned char* p) noexcept {
  return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 |
         std::uint64_t{p[3]} << 24 | std::uint64_t{p[4]} << 32 | std::uint64_t{p[5]} << 40 |
         std::uint64_t{p[6]} << 48 | std::uint64_t{p[7]} << 56;
}

struct state {
  std::uint64_t v0, v1, v2, v3;

  void round() noexcept {
    v0 += v1;
    v1 = rotate_left(v1, 13);
    v1 ^= v0;
    v0 = rotate_left(v0, 32);
    v2 += v3;
    v3 = rotate_left(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotate_left(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotate_left(v1, 17);
    v1 ^= v2;
    v2 = rotate_left(v2, 32);
  }

  template <int rounds>
  void absorb(std::uint64_t word) noexcept {
    v3 ^= word;
    for (int i = 0; i < rounds; ++i) round();
    v0 ^= word;
  }
};

}  // namespace sip_detail

template <int compression_rounds, int finalization_rounds>
std::uint64_t sip_hash(const void* data, std::size_t size, const hash_key& key) noexcept {
  using sip_detail::load_le64;
  const std::uint64_t k0 = key.secret[0], k1 = key.secret[1];
  // The initial state: the key against "somepseudorandomlygeneratedbytes".
  sip_detail::state s{k0 ^ 0x736F6D6570736575ull, k1 ^ 0x646F72616E646F6Dull,
                      k0 ^ 0x6C7967656E657261ull, k1 ^ 0x7465646279746573ull};
  const auto* p = static_cast<const unsigned char*>(data);
  const unsigned char* const words_end = p + (size & ~std::size_t{7});
  for (; p != words_end; p += 8) s.absorb<compression_rounds>(load_le64(p));
  // The last word: the 0 to 7 bytes left in its low bytes, the length
  // modulo 256 in its top byte.
  const std::size_t left = size & 7;
  std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
  if (left != 0) {
    if (size >= 8) {
      // One load that ends where the data ends, shifted past the bytes of
      // the word before.
      last |= load_le64(p + left - 8) >> (64 - 8 * left);
    } else {
      for (std::size_t i = left; i-- > 0;) last |= std::uint64_t{p[i]} << (8 * i);
    }
  }
  s.absorb<compression_rounds>(last);
  s.v2 ^= 0xFF;
  for (int i = 0; i < finalization_rounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace velmora::store

#endif  // VELMORA_STORE_KEYED_HASH_H
