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
  // Each word goes through a multiply by an odd constant after being mixed
  // with the secret running value, so which inputs collide depends on the seed.
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint64_t h = seed ^ (size * k);
  for (; size >= 8; size -= 8, p += 8) h = (h ^ load64(p)) * k + (h >> 29);
  if (size > 0) {
    unsigned char tail[8] = {};
    std::memcpy(tail, p, size);
    h = (h ^ load64(tail)) * k + (h >> 29);
  }
  return mix(h);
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
