// A bijective 64-bit finaliser (MurmurHash3's fmix64): every input bit
// reaches every output bit. For spreading seeds and clock readings over a
// whole word.
#ifndef VELMORA_STORE_BIT_MIX_H
#define VELMORA_STORE_BIT_MIX_H

#include <cstdint>

namespace velmora::store {

constexpr std::uint64_t mix64(std::uint64_t h) noexcept {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace velmora::store

#endif  // VELMORA_STORE_BIT_MIX_H
