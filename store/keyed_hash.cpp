#include "store/keyed_hash.h"

#include <chrono>
#include <random>

namespace velmora::store {

namespace {

constexpr std::uint64_t mix(std::uint64_t h) noexcept {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace

hash_key hash_key_from_seed(std::uint64_t seed) noexcept {
  // Distinct steps of a Weyl sequence, each mixed: unrelated words.
  constexpr std::uint64_t step = 0x9E3779B97F4A7C15ull;
  hash_key key{};
  for (std::uint64_t i = 0; i < 2; ++i) key.secret[i] = mix(seed + (i + 1) * step);
  return key;
}

hash_key random_hash_key() noexcept {
  // The clock and an address vary from process to process even where there
  // is no entropy source; the entropy source, where there is one, gives all
  // 128 bits.
  hash_key key = hash_key_from_seed(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      reinterpret_cast<std::uintptr_t>(&key));
  try {
    std::random_device device;
    for (std::uint64_t& word : key.secret) word ^= std::uint64_t{device()} << 32 ^ device();
  } catch (...) {
    // No entropy source: the clock's key stands.
  }
  return key;
}

std::uint64_t keyed_hash(const void* data, std::size_t size, const hash_key& key) noexcept {
  return sip_hash<1, 3>(data, size, key);
}

}  // namespace velmora::store
