// The indexes' hash: SipHash-2-4's published test vectors through the same
// code that keyed_hash runs with 1-3 rounds, SipHash-1-3's values as another
// implementation computes them, and the properties the tables rely on.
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

// The message of the published vectors: bytes 00 01 02 ... of `size`, in a
// buffer of exactly that size, so the sanitizer sees any read past its end.
std::vector<unsigned char> counting_bytes(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i);
  return bytes;
}

// Key bytes 00 01 ... 0F, read as two little-endian words.
constexpr hash_key vector_key{{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull}};

TEST(keyed_hash, sip_hash_2_4_gives_the_published_vectors) {
  // The 64-bit outputs for messages of 0 to 63 bytes that SipHash's authors
  // publish with their reference code (vectors_sip64, each output's bytes
  // read little-endian); the last of the first 16 is the paper's worked
  // example. Every length of the tail and the whole-word loop is among them.
  constexpr std::uint64_t published[64] = {
      0x726FDB47DD0E0E31ull, 0x74F839C593DC67FDull, 0x0D6C8009D9A94F5Aull, 0x85676696D7FB7E2Dull,
      0xCF2794E0277187B7ull, 0x18765564CD99A68Dull, 0xCBC9466E58FEE3CEull, 0xAB0200F58B01D137ull,
      0x93F5F5799A932462ull, 0x9E0082DF0BA9E4B0ull, 0x7A5DBBC594DDB9F3ull, 0xF4B32F46226BADA7ull,
      0x751E8FBC860EE5FBull, 0x14EA5627C0843D90ull, 0xF723CA908E7AF2EEull, 0xA129CA6149BE45E5ull,
      0x3F2ACC7F57C29BDBull, 0x699AE9F52CBE4794ull, 0x4BC1B3F0968DD39Cull, 0xBB6DC91DA77961BDull,
      0xBED65CF21AA2EE98ull, 0xD0F2CBB02E3B67C7ull, 0x93536795E3A33E88ull, 0xA80C038CCD5CCEC8ull,
      0xB8AD50C6F649AF94ull, 0xBCE192DE8A85B8EAull, 0x17D835B85BBB15F3ull, 0x2F2E6163076BCFADull,
      0xDE4DAAACA71DC9A5ull, 0xA6A2506687956571ull, 0xAD87A3535C49EF28ull, 0x32D892FAD841C342ull,
      0x7127512F72F27CCEull, 0xA7F32346F95978E3ull, 0x12E0B01ABB051238ull, 0x15E034D40FA197AEull,
      0x314DFFBE0815A3B4ull, 0x027990F029623981ull, 0xCADCD4E59EF40C4Dull, 0x9ABFD8766A33735Cull,
      0x0E3EA96B5304A7D0ull, 0xAD0C42D6FC585992ull, 0x187306C89BC215A9ull, 0xD4A60ABCF3792B95ull,
      0xF935451DE4F21DF2ull, 0xA9538F0419755787ull, 0xDB9ACDDFF56CA510ull, 0xD06C98CD5C0975EBull,
      0xE612A3CB9ECBA951ull, 0xC766E62CFCADAF96ull, 0xEE64435A9752FE72ull, 0xA192D576B245165Aull,
      0x0A8787BF8ECB74B2ull, 0x81B3E73D20B49B6Full, 0x7FA8220BA3B2ECEAull, 0x245731C13CA42499ull,
      0xB78DBFAF3A8D83BDull, 0xEA1AD565322A1A0Bull, 0x60E61C23A3795013ull, 0x6606D7E446282B93ull,
      0x6CA4ECB15C5F91E1ull, 0x9F626DA15C9625F3ull, 0xE51B38608EF25F57ull, 0x958A324CEB064572ull,
  };
  for (std::size_t size = 0; size < 64; ++size) {
    SCOPED_TRACE(size);
    const std::vector<unsigned char> message = counting_bytes(size);
    EXPECT_EQ((sip_hash<2, 4>(message.data(), size, vector_key)), published[size]);
  }
}

TEST(keyed_hash, is_sip_hash_1_3_as_cpython_computes_it) {
  // CPython hashes bytes with SipHash-1-3 (sys.hash_info.algorithm is
  // "siphash13"); PYTHONHASHSEED=0 gives it the zero key, and
  // PYTHONHASHSEED=1 the key whose bytes its generator draws from seed 1.
  // The values are hash(bytes(range(n))) modulo 2^64 from Python 3.11.
  const hash_key zero{{0, 0}};
  const hash_key seed_one{{0xAED66CE184BE2329ull, 0xEBE9BBF1F1499052ull}};
  struct sample {
    const hash_key& key;
    std::size_t size;
    std::uint64_t expected;
  };
  const sample samples[] = {
      {zero, 1, 0x68A914128E01E473ull},   {zero, 7, 0x2F098AB0C751325Aull},
      {zero, 8, 0xEAD411E67EBE2EEAull},   {zero, 9, 0x75927F9D95124362ull},
      {zero, 15, 0xF30EB725BB91C9EAull},  {zero, 16, 0x8972188433A5C5B7ull},
      {zero, 20, 0x639E355AE68C0100ull},  {zero, 63, 0x385D3E39E5F37359ull},
      {zero, 100, 0x1C6A66E1506E7908ull}, {seed_one, 20, 0xCD48CD0E7A31CB04ull},
  };
  for (const sample& s : samples) {
    SCOPED_TRACE(s.size);
    const std::vector<unsigned char> message = counting_bytes(s.size);
    EXPECT_EQ(keyed_hash(message.data(), s.size, s.key), s.expected);
  }
}

TEST(keyed_hash, equal_bytes_at_any_address_hash_equal) {
  const hash_key key = hash_key_from_seed(1);
  const std::string bytes = "C:\\Downloads\\file.bin";
  for (std::size_t offset = 1; offset < 8; ++offset) {
    const std::string padded = std::string(offset, 'x') + bytes;
    EXPECT_EQ(hash_of(bytes, key), keyed_hash(padded.data() + offset, bytes.size(), key));
  }
}

TEST(keyed_hash, every_bit_of_every_length_changes_the_used_half) {
  // Lengths around each word boundary, well past the ids' 20 bytes and the
  // paths' usual 100.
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
  for (std::size_t size = 0; size <= 600; ++size) {
    EXPECT_TRUE(seen.insert(hash_of(std::string(size, '\0'), key)).second) << size << " zero bytes";
  }
}

TEST(keyed_hash, secrets_choose_the_function) {
  const std::string bytes = "same bytes, other secrets";
  std::unordered_set<std::uint64_t> seen;
  for (std::uint64_t seed = 0; seed < 64; ++seed) {
    EXPECT_TRUE(seen.insert(hash_of(bytes, hash_key_from_seed(seed))).second) << seed;
  }
  const hash_key a = random_hash_key(), b = random_hash_key();
  EXPECT_FALSE(a.secret[0] == b.secret[0] && a.secret[1] == b.secret[1]);
  EXPECT_NE(hash_of(bytes, a), hash_of(bytes, b));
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
