#include "store/fcs16.h"

#include <array>

namespace velmora::store {

namespace {

// RFC 1662's table for the polynomial x^16 + x^12 + x^5 + 1 (reversed: 0x8408).
constexpr std::array<std::uint16_t, 256> make_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned v = b;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0x8408u : v >> 1;
    table[b] = static_cast<std::uint16_t>(v);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> fcs_table = make_table();
static_assert(fcs_table[0] == 0x0000 && fcs_table[1] == 0x1189 && fcs_table[2] == 0x2312 &&
              fcs_table[3] == 0x329B && fcs_table[255] == 0x0F78);

}  // namespace

std::uint16_t fcs16_bytewise(std::uint16_t fcs, const void* data, std::size_t count) noexcept {
  const auto* p = static_cast<const unsigned char*>(data);
  while (count--) fcs = static_cast<std::uint16_t>((fcs >> 8) ^ fcs_table[(fcs ^ *p++) & 0xFF]);
  return fcs;
}

std::uint16_t fcs16(std::uint16_t fcs, const void* data, std::size_t count) noexcept {
  return fcs16_bytewise(fcs, data, count);
}

}  // namespace velmora::store
