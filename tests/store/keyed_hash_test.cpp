// The indexes' hash: equal bytes hash equal, every byte and the length
// matter, one secret set gives the same values on every platform, and key
// families built to collide in simple multiplicative hashes spread out.
#include "store/keyed_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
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

TEST(keyed_hash, equal_bytes_at_any_address_hash_equal) {
  const hash_key key = hash_key_from_seed(1);
  const std::string bytes = "C:\\Downloads\\file.bin";
  const std::string padded = "xyz" + bytes;
  EXPECT_EQ(hash_of(bytes, key), keyed_hash(padded.data() + 3, bytes.size(), key));
}

TEST(keyed_hash, every_bit_of_every_length_changes_the_used_half) {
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

TEST(keyed_hash, length_is_part_of_the_key) {
  const hash_key key = hash_key_from_seed(3);
  std::unordered_set<std::uint64_t> seen;
  for (std::size_t size = 0; size <= 200; ++size) {
    EXPECT_TRUE(seen.insert(hash_of(std::string(size, '\0'), key)).second) << size << " zero bytes";
  }
}

TEST(keyed_hash, secrets_choose_the_function) {
  const std::string bytes = "same bytes, other secrets";
  std::unordered_set<std::uint64_t> seen;
  for (std::uint64_t seed = 0; seed < 64; ++seed) {
    EXPECT_TRUE(seen.insert(hash_of(bytes, hash_key_from_seed(seed))).second) << seed;
  }
  EXPECT_NE(hash_of(bytes, random_hash_key()), hash_of(bytes, random_hash_key()));
}

TEST(keyed_hash, same_values_on_every_platform) {
  // Values of the 64-bit build; a 32-bit build computes the 128-bit
  // products in halves and must agree.
  const hash_key key = hash_key_from_seed(0x5EED);
  EXPECT_EQ(hash_of("", key), 0xC54ED6C06EA754C5ull);
  EXPECT_EQ(hash_of("123456789", key), 0x485FA894BC6FC61Cull);
  EXPECT_EQ(hash_of(std::string(20, '\xAB'), key), 0xB9D3DB2D5E5C8BC0ull);
  EXPECT_EQ(hash_of(std::string(100, '\xFF'), key), 0x0DB3CCEFC1182098ull);
}

// Keys that differ only where a multiply-and-take-low-bits hash loses the
// difference (the top byte of each word), or only in their last bytes.
TEST(keyed_hash, hostile_key_families_spread_over_tags) {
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
