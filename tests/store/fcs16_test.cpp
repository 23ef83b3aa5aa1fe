// The FCS-16 of RFC 1662: published vectors, then the fast paths (the sliced
// loop, and from 128 bytes on the carry-less folding where the processor has
// it) against the one-lookup-per-byte reference.
#include "store/fcs16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "store/store_format.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
#define VELMORA_TEST_X86 1
#endif

namespace velmora::store {
namespace {

std::uint16_t x25(const void* data, std::size_t count) {
  return static_cast<std::uint16_t>(~fcs16(fcs16_initial, data, count));
}

TEST(Fcs16, CheckValueOfCrc16X25) {
  EXPECT_EQ(x25("123456789", 9), 0x906E);
  EXPECT_EQ(static_cast<std::uint16_t>(~fcs16_bytewise(fcs16_initial, "123456789", 9)), 0x906E);
}

TEST(Fcs16, TableStartsAsInRfc1662) {
  // Running from 0 over one byte b gives table[b] (the value shifts out to 0).
  const std::uint16_t rfc_start[] = {0x0000, 0x1189, 0x2312, 0x329B,
                                     0x4624, 0x57AD, 0x6536, 0x74BF};
  for (std::uint8_t b = 0; b < 8; ++b) EXPECT_EQ(fcs16_bytewise(0, &b, 1), rfc_start[b]) << int{b};
  const std::uint8_t last = 0xFF;
  EXPECT_EQ(fcs16_bytewise(0, &last, 1), 0x0F78);
}

TEST(Fcs16, ZeroCountGivesTheRunningValue) {
  for (std::uint16_t v : {std::uint16_t{0x0000}, std::uint16_t{0xFFFF}, std::uint16_t{0x1234}}) {
    EXPECT_EQ(fcs16(v, nullptr, 0), v);
    EXPECT_EQ(fcs16_bytewise(v, "x", 0), v);
  }
}

TEST(Fcs16, EmptyBodyCheckIsTheStoredOne) {
  const std::uint8_t zero_count[4] = {};
  EXPECT_EQ(x25(zero_count, 4), 0xFCDE);
}

TEST(Fcs16, GoodValueAfterAppendingTheComplement) {
  // RFC 1662: a frame followed by its complemented FCS, low byte first,
  // leaves the running value at the good constant.
  std::vector<std::uint8_t> frame = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const std::uint16_t check = x25(frame.data(), frame.size());
  frame.push_back(static_cast<std::uint8_t>(check));
  frame.push_back(static_cast<std::uint8_t>(check >> 8));
  EXPECT_EQ(fcs16(fcs16_initial, frame.data(), frame.size()), fcs16_good);
}

TEST(Fcs16, SlicedEqualsBytewiseAtEveryLengthAndAlignment) {
  std::mt19937 random(20240611);
  std::vector<std::uint8_t> data(4096 + 64);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  for (std::size_t offset = 0; offset < 17; ++offset) {
    for (std::size_t length = 0; length <= 700; ++length) {
      const auto start = static_cast<std::uint16_t>(random());
      ASSERT_EQ(fcs16(start, data.data() + offset, length),
                fcs16_bytewise(start, data.data() + offset, length))
          << "offset " << offset << " length " << length;
    }
  }
  for (std::size_t length : {1023u, 1024u, 1025u, 4096u, 4111u}) {
    EXPECT_EQ(fcs16(fcs16_initial, data.data() + 3, length),
              fcs16_bytewise(fcs16_initial, data.data() + 3, length));
  }
}

#ifdef VELMORA_TEST_X86
// The folding runs in 32-bit and 64-bit builds alike wherever the processor
// can (asked here of CPUID directly), so the test above covers it there.
TEST(Fcs16, FoldsWhereTheProcessorMultipliesCarryLess) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  ASSERT_TRUE(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
  const bool can = (ecx & bit_PCLMUL) != 0 && (edx & bit_SSE2) != 0;
  EXPECT_EQ(fcs16_folds(), can);
  RecordProperty("folds", fcs16_folds() ? "yes" : "no");
}
#endif

TEST(Fcs16, SplittingTheInputGivesTheSameAsWhole) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(1000);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  const std::uint16_t whole = fcs16(fcs16_initial, data.data(), data.size());
  for (std::size_t cut : {0u, 1u, 2u, 15u, 16u, 17u, 333u, 999u, 1000u}) {
    const std::uint16_t head = fcs16(fcs16_initial, data.data(), cut);
    EXPECT_EQ(fcs16(head, data.data() + cut, data.size() - cut), whole) << cut;
  }
}

TEST(Fcs16, StoredCheckPassesExactlyWhenItIsTheComplement) {
  // The RFC 1662 style test must agree with a plain comparison for every
  // stored value, including near misses.
  for (unsigned computed_value : {0x0000u, 0x0321u, 0xFFFFu, 0x6F91u}) {
    const auto computed = static_cast<std::uint16_t>(computed_value);
    for (std::uint32_t stored = 0; stored <= 0xFFFF; ++stored) {
      const bool expected = static_cast<std::uint16_t>(~computed) == stored;
      ASSERT_EQ(check_passes(static_cast<std::uint16_t>(stored), computed), expected)
          << computed << " " << stored;
    }
  }
}

}  // namespace
}  // namespace velmora::store
