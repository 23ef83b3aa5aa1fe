// The indexes' hash: equal bytes hash equal, every byte and the length
// matter, one secret set gives the same values on every platform, keys that
// collide under known secrets spread under a table's own, and key families
// built to collide in simple multiplicative hashes spread out.
#include "store/keyed_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velmora::store {
namespace {

std::uint64_t hash_of(const std::string& bytes, const hash_key& key) {
  return keyed_hash(bytes.data(), bytes.size(), key);
}

// The part of the hash that the tables use: tag and home slot.
std::uint32_t top_half(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }

std::string random_bytes(std::size_t size, std::mt19937_64& random) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Bytes 01 08 0F ...: every byte different from its neighbours.
std::string stepped_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  return bytes;
}

TEST(KeyedHash, EqualBytesAtAnyAddressHashEqual) {
  const hash_key key = hash_key_from_seed(1);
  const std::string bytes = "C:\\Downloads\\file.bin";
  const std::string padded = "xyz" + bytes;
  EXPECT_EQ(hash_of(bytes, key), keyed_hash(padded.data() + 3, bytes.size(), key));
}

TEST(KeyedHash, EveryBitOfEveryLengthChangesTheUsedHalf) {
  // Lengths around each boundary of the block structure (4, 8, 16, 48).
  const hash_key key = hash_key_from_seed(2);
  std::mt19937_64 random(2);
  for (std::size_t size = 1; size <= 150; ++size) {
    const std::string bytes = random_bytes(size, random);
    const std::uint32_t original = top_half(hash_of(bytes, key));
    for (std::size_t bit = 0; bit < 8 * size; ++bit) {
      std::string flipped = bytes;
      flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
      ASSERT_NE(top_half(hash_of(flipped, key)), original) << "size " << size << ", bit " << bit;
    }
  }
}

TEST(KeyedHash, LengthIsPartOfTheKey) {
  const hash_key key = hash_key_from_seed(3);
  std::unordered_set<std::uint64_t> seen;
  for (std::size_t size = 0; size <= 200; ++size) {
    EXPECT_TRUE(seen.insert(hash_of(std::string(size, '\0'), key)).second) << size << " zero bytes";
  }
}

TEST(KeyedHash, SecretsChooseTheFunction) {
  const std::string bytes = "same bytes, other secrets";
  std::unordered_set<std::uint64_t> seen;
  for (std::uint64_t seed = 0; seed < 64; ++seed) {
    EXPECT_TRUE(seen.insert(hash_of(bytes, hash_key_from_seed(seed))).second) << seed;
  }
  EXPECT_NE(hash_of(bytes, random_hash_key()), hash_of(bytes, random_hash_key()));
}

TEST(KeyedHash, SameValuesOnEveryPlatform) {
  // Values of the 64-bit build; a 32-bit build computes the 128-bit
  // products in halves and must agree. The lengths reach every part of the
  // block structure: 1 to 3, 4 to 7 and 8 to 16 bytes, 16-byte blocks and the
  // overlapping last one, the three lanes of 48 and what follows them.
  const hash_key key = hash_key_from_seed(0x5EED);
  struct pinned {
    std::string bytes;
    std::uint64_t value;
  };
  const pinned values[] = {
      {"", 0xC54ED6C06EA754C5ull},
      {"123456789", 0x485FA894BC6FC61Cull},
      {std::string(20, '\xAB'), 0xB9D3DB2D5E5C8BC0ull},
      {std::string(100, '\xFF'), 0x0DB3CCEFC1182098ull},
      {stepped_bytes(2), 0xDD4D81F687BF532Full},
      {stepped_bytes(5), 0x812693D9EB66A00Aull},
      {stepped_bytes(16), 0x3719A40F8ADB4ED3ull},
      {stepped_bytes(17), 0x64B406F941730338ull},
      {stepped_bytes(48), 0xAA3FF46811A8FF8Full},
      {stepped_bytes(49), 0xA2AAEAE66819CF23ull},
      {stepped_bytes(97), 0xB0189915D65DCAA0ull},
      {stepped_bytes(150), 0x13954A1187541030ull},
  };
  for (const pinned& p : values) {
    SCOPED_TRACE(p.bytes.size());
    EXPECT_EQ(hash_of(p.bytes, key), p.value);
  }
}

// A store file's author who knew a table's secrets could fill the file with
// keys that collide, found by trying. Here the known secrets are a fixed
// seed's; under the secrets that tables draw, the same keys must spread as
// random ones do.
constexpr std::uint64_t known_seed = 0xC0111DE;

TEST(KeyedHash, IdsSharingATagUnderKnownSecretsDoNotUnderATables) {
  // Pairs of identifiers whose used halves (the 32 bits a slot keeps) are
  // equal, by a birthday search over 2^18 random identifiers.
  const hash_key known = hash_key_from_seed(known_seed);
  std::mt19937_64 random(13);
  std::unordered_map<std::uint32_t, std::string> by_tag;
  by_tag.reserve(1u << 18);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::uint32_t n = 0; n < (1u << 18); ++n) {
    std::string id = random_bytes(20, random);
    const auto [at, added] = by_tag.emplace(top_half(hash_of(id, known)), id);
    if (!added && at->second != id) pairs.emplace_back(at->second, std::move(id));
  }
  ASSERT_GE(pairs.size(), 4u);
  for (int table = 0; table < 3; ++table) {
    const hash_key own = random_hash_key();
    for (const auto& [a, b] : pairs) {
      EXPECT_NE(top_half(hash_of(a, own)), top_half(hash_of(b, own))) << "table " << table;
    }
  }
}

TEST(KeyedHash, PathsCrowdingOneSlotUnderKnownSecretsSpreadUnderATables) {
  // Paths whose used half has its top 12 bits zero under the known secrets:
  // in a table of 4096 slots they all have the first slot as their home, so
  // each lookup among them would walk one long probe run. About 4096 tries
  // find each.
  constexpr int home_bits = 12;
  constexpr std::size_t crowd = 200;
  const hash_key known = hash_key_from_seed(known_seed);
  std::vector<std::string> crowded;
  for (std::uint64_t n = 0; crowded.size() < crowd; ++n) {
    std::string path = "C:\\Users\\someone\\Downloads\\file-" + std::to_string(n) + ".bin";
    if (top_half(hash_of(path, known)) >> (32 - home_bits) == 0) crowded.push_back(std::move(path));
  }
  for (int table = 0; table < 3; ++table) {
    const hash_key own = random_hash_key();
    std::map<std::uint32_t, std::size_t> per_home;
    std::size_t most = 0;
    for (const std::string& path : crowded) {
      most = std::max(most, ++per_home[top_half(hash_of(path, own)) >> (32 - home_bits)]);
    }
    // 200 random keys put 7 or more into one of 4096 slots about once in
    // 2 * 10^9 tables.
    EXPECT_LE(most, 6u) << "table " << table;
  }
}

// Keys that differ only where a multiply-and-take-low-bits hash loses the
// difference (the top byte of each word), or only in their last bytes.
TEST(KeyedHash, HostileKeyFamiliesSpreadOverTags) {
  const hash_key key = random_hash_key();
  constexpr std::uint32_t count = 20000;
  const std::vector<std::pair<const char*, std::size_t>> families = {
      {"identifier, counter in the top bytes of words", 20},
      {"path, counter in the last bytes", 100},
  };
  for (const auto& [name, size] : families) {
    std::unordered_set<std::uint32_t> tags;
    for (std::uint32_t n = 0; n < count; ++n) {
      std::string bytes(size, '\\');
      if (size == 20) {
        bytes[7] = static_cast<char>(n);
        bytes[15] = static_cast<char>(n >> 8);
        bytes[6] = static_cast<char>(n >> 16);
      } else {
        bytes[size - 2] = static_cast<char>(n);
        bytes[size - 1] = static_cast<char>(n >> 8);
      }
      tags.insert(top_half(hash_of(bytes, key)));
    }
    // Random 32-bit tags would collide about 0.05 times among 20000 keys.
    EXPECT_GE(tags.size(), count - 3) << name;
  }
}

}  // namespace
}  // namespace velmora::store
