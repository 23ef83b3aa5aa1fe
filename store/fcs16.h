// The frame check sequence of RFC 1662 (CRC-16/X-25 once complemented).
#ifndef VELMORA_STORE_FCS16_H
#define VELMORA_STORE_FCS16_H

#include <cstddef>
#include <cstdint>

namespace velmora::store {

inline constexpr std::uint16_t fcs16_initial = 0xFFFF;  // RFC 1662 PPPINITFCS16
inline constexpr std::uint16_t fcs16_good = 0xF0B8;     // RFC 1662 PPPGOODFCS16

// Runs the FCS-16 from `fcs` over `count` bytes; a count of 0 gives `fcs`.
std::uint16_t fcs16(std::uint16_t fcs, const void* data, std::size_t count) noexcept;

// The same, one table lookup per byte, exactly as RFC 1662 writes it. The
// reference that fcs16 is tested against.
std::uint16_t fcs16_bytewise(std::uint16_t fcs, const void* data, std::size_t count) noexcept;

// Whether fcs16 folds inputs of 128 bytes and more with carry-less
// multiplication here: on x86 (32-bit and 64-bit) when the processor has
// PCLMULQDQ and SSE2, from 256 bytes on two blocks at a time where it has
// VPCLMULQDQ and AVX2 as well. Otherwise it runs sliced tables, a few times
// slower.
bool fcs16_folds() noexcept;

}  // namespace velmora::store

#endif  // VELMORA_STORE_FCS16_H
