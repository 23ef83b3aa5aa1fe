// The hash is built on folded multiplication: the 128-bit product of two
// 64-bit words, its halves combined by xor, mixes every bit of both words in
// one instruction on 64-bit processors. Each 16-byte block is folded with a
// secret and the running state, three lanes side by side for long keys, so a
// 100-byte path costs a few dozen instructions with short dependency chains
// (a lookup spends its time waiting for memory, not hashing). Every operand
// carries a secret, so input bytes alone can never zero a product and cancel
// what came before (keyed_hash.h says what that does and does not cover).
#include "store/keyed_hash.h"

#include <cstring>

#include "store/bit_mix.h"
#include "store/random_words.h"

namespace velmora::store {

namespace {

std::uint64_t load64(const unsigned char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t load32(const unsigned char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

struct product128 {
  std::uint64_t low, high;
};

product128 multiply(std::uint64_t a, std::uint64_t b) noexcept {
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

std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
  const product128 p = multiply(a, b);
  return p.low ^ p.high;
}

}  // namespace

hash_key hash_key_from_seed(std::uint64_t seed) noexcept {
  // Distinct odd steps of a Weyl sequence, each mixed: four unrelated words.
  constexpr std::uint64_t step = 0x9E3779B97F4A7C15ull;
  hash_key key{};
  for (std::uint64_t i = 0; i < 4; ++i) key.secret[i] = mix64(seed + (i + 1) * step) | 1u;
  return key;
}

hash_key random_hash_key() noexcept {
  // Each secret drawn on its own: 256 bits where the device gives them.
  hash_key key{};
  random_words(key.secret, 4);
  for (std::uint64_t& secret : key.secret) secret |= 1u;
  return key;
}

std::uint64_t keyed_hash(const void* data, std::size_t size, const hash_key& key) noexcept {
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
