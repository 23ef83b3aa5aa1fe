// The keyed hash's secrets (the hash itself is in keyed_hash.h): repeatable
// ones from a seed for tests, and random ones for each table.
#include "store/keyed_hash.h"

#include "store/bit_mix.h"
#include "store/random_words.h"

namespace velmora::store {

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

}  // namespace velmora::store
