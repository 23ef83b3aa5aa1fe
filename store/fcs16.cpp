#include "store/fcs16.h"

#include <array>

namespace velmora::store {

namespace {

using table = std::array<std::uint16_t, 256>;

// RFC 1662's table for the polynomial x^16 + x^12 + x^5 + 1 (reversed: 0x8408).
constexpr table make_byte_table() {
  table t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned v = b;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0x8408u : v >> 1;
    t[b] = static_cast<std::uint16_t>(v);
  }
  return t;
}

constexpr table byte_table = make_byte_table();
static_assert(byte_table[0] == 0x0000 && byte_table[1] == 0x1189 && byte_table[2] == 0x2312 &&
              byte_table[3] == 0x329B && byte_table[255] == 0x0F78);

// Slicing: slice[k][b] is what byte value b contributes to the running value
// when k further bytes follow it in the same block. slice[0] is the byte table;
// each next table runs the previous one through one more zero byte.
constexpr std::size_t slice_width = 16;

constexpr std::array<table, slice_width> make_slices() {
  std::array<table, slice_width> s{};
  s[0] = byte_table;
  for (std::size_t k = 1; k < slice_width; ++k) {
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned prev = s[k - 1][b];
      s[k][b] = static_cast<std::uint16_t>((prev >> 8) ^ byte_table[prev & 0xFF]);
    }
  }
  return s;
}

constexpr std::array<table, slice_width> slices = make_slices();

}  // namespace

std::uint16_t fcs16_bytewise(std::uint16_t fcs, const void* data, std::size_t count) noexcept {
  const auto* p = static_cast<const unsigned char*>(data);
  while (count--) fcs = static_cast<std::uint16_t>((fcs >> 8) ^ byte_table[(fcs ^ *p++) & 0xFF]);
  return fcs;
}

std::uint16_t fcs16(std::uint16_t fcs, const void* data, std::size_t count) noexcept {
  const auto* p = static_cast<const unsigned char*>(data);
  // The running value only overlaps the first two bytes of a block; every
  // other byte's lookup is independent of it, which is what makes this fast.
  unsigned v = fcs;
  for (; count >= slice_width; count -= slice_width, p += slice_width) {
    const unsigned lo = (v ^ p[0]) & 0xFF;
    const unsigned hi = ((v >> 8) ^ p[1]) & 0xFF;
    v = slices[15][lo] ^ slices[14][hi] ^ slices[13][p[2]] ^ slices[12][p[3]] ^
        slices[11][p[4]] ^ slices[10][p[5]] ^ slices[9][p[6]] ^ slices[8][p[7]] ^
        slices[7][p[8]] ^ slices[6][p[9]] ^ slices[5][p[10]] ^ slices[4][p[11]] ^
        slices[3][p[12]] ^ slices[2][p[13]] ^ slices[1][p[14]] ^ slices[0][p[15]];
  }
  return fcs16_bytewise(static_cast<std::uint16_t>(v), p, count);
}

}  // namespace velmora::store
