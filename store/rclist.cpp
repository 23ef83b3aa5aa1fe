#include "store/rclist.h"

#include <chrono>
#include <random>
#include <utility>

namespace velmora::store {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

constexpr std::uint64_t mix(std::uint64_t h) noexcept {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

std::uint64_t load32(const unsigned char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t load64(const unsigned char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

std::string id_key(const res_id& id) {
  std::string key(2 * res_id::size, '0');
  for (std::size_t i = 0; i < res_id::size; ++i) {
    key[2 * i] = hex_digits[id.bytes[i] >> 4];
    key[2 * i + 1] = hex_digits[id.bytes[i] & 0x0F];
  }
  return key;
}

std::uint64_t keyed_hash(const void* data, std::size_t size, std::uint64_t seed) noexcept {
  // Two lanes of 8 bytes each: every word is mixed with the secret running
  // value of its lane and multiplied by an odd constant, so which inputs
  // collide depends on the seed, and the lanes' multiplies run side by side.
  constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull;
  constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4Full;
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint64_t h1 = seed ^ (size * k1);
  std::uint64_t h2 = mix(seed + k2);
  for (; size >= 16; size -= 16, p += 16) {
    h1 = (h1 ^ load64(p)) * k1 + (h1 >> 29);
    h2 = (h2 ^ load64(p + 8)) * k2 + (h2 >> 31);
  }
  // The last 0-15 bytes, read as two words that may overlap; with the length
  // fixed by the start value, they still determine the bytes.
  std::uint64_t a = 0, b = 0;
  if (size >= 8) {
    a = load64(p);
    b = load64(p + size - 8);
  } else if (size >= 4) {
    a = load32(p);
    b = load32(p + size - 4);
  } else if (size > 0) {
    a = std::uint64_t{p[0]} | std::uint64_t{p[size / 2]} << 8 | std::uint64_t{p[size - 1]} << 16;
  }
  h1 = (h1 ^ a) * k1 + (h1 >> 29);
  h2 = (h2 ^ b) * k2 + (h2 >> 31);
  return mix(h1 ^ (h2 * k1));
}

std::uint64_t random_hash_seed() noexcept {
  std::uint64_t seed = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    seed ^= (std::uint64_t{device()} << 32) ^ device();
  } catch (...) {
    // No entropy source: the clock and an address still vary per process.
    seed ^= reinterpret_cast<std::uintptr_t>(&seed);
  }
  return mix(seed);
}

rclist::rclist()
    : by_primary_id_(random_hash_seed()),
      by_secondary_id_(random_hash_seed()),
      by_path_(random_hash_seed()) {}

void rclist::append(rclist_item item) {
  records_.push_back(std::move(item));
  const position pos = std::prev(records_.end());
  by_primary_id_.assign(pos);
  by_secondary_id_.assign(pos);
  by_path_.assign(pos);
}

bool rclist::locate(const rclist_item& key, index_kind kind, position& out) const noexcept {
  switch (kind) {
    case index_kind::by_primary_id: return by_primary_id_.find(key.primary_id, out);
    case index_kind::by_secondary_id: return by_secondary_id_.find(key.secondary_id, out);
    case index_kind::by_path: return by_path_.find(key.path, out);
  }
  return false;
}

rclist::const_iterator rclist::find(const rclist_item& key, index_kind kind) const {
  position pos;
  return locate(key, kind, pos) ? const_iterator(pos) : end();
}

bool rclist::erase(const rclist_item& key, index_kind kind) {
  position pos;
  if (!locate(key, kind, pos)) return false;
  by_primary_id_.remove(pos->primary_id);
  by_secondary_id_.remove(pos->secondary_id);
  by_path_.remove(pos->path);
  records_.erase(pos);
  return true;
}

bool rclist::set_path(const rclist_item& key, index_kind kind, std::string new_path) {
  position pos;
  if (!locate(key, kind, pos)) return false;
  by_path_.remove(pos->path);
  pos->path = std::move(new_path);
  by_path_.assign(pos);
  return true;
}

void rclist::clear() noexcept {
  records_.clear();
  by_primary_id_.clear();
  by_secondary_id_.clear();
  by_path_.clear();
}

void rclist::reserve(std::size_t count) {
  by_primary_id_.reserve(count);
  by_secondary_id_.reserve(count);
  by_path_.reserve(count);
}

std::size_t rclist::index_bytes() const noexcept {
  return by_primary_id_.capacity_bytes() + by_secondary_id_.capacity_bytes() +
         by_path_.capacity_bytes();
}

}  // namespace velmora::store
