#include "store/fcs16.h"

#include <array>
#include <cstdint>

#include "store/prefetch.h"

// The folding needs SSE2 and PCLMULQDQ (and for its wide form AVX2 and
// VPCLMULQDQ), which 32-bit x86 processes have too where the processor does;
// whether it does is asked at run time.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define VELMORA_FCS16_FOLDING 1
#endif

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

#ifdef VELMORA_FCS16_FOLDING

// Folding with carry-less multiplication, for long inputs on processors that
// have it. The FCS is the remainder of the message, shifted by 16, modulo
// G = x^16 + x^12 + x^5 + 1, with the running value added to the first 16
// message bits. A 16-byte block loaded little-endian is the message's own bit
// order, first bit lowest (bit k stands for x^(127-k) of the block), and such
// a value A is replaced by a shorter one of the same remainder once it is
// followed by d more bits: A * x^d = hi * x^(d+64) + lo * x^d, with hi, lo the
// two halves, and each x^e taken modulo G first. Four lanes are folded 64
// bytes at a time, merged, and the remaining 128 bits are run through the
// table code from 0, which gives exactly their remainder times x^16.

namespace {

// x^e modulo G, as a 64-bit multiplier in the message's bit order (x^j at
// bit 63 - j). A carry-less product of two such halves stands for the
// product times x, so the exponent is taken one lower.
constexpr std::uint64_t fold_constant(unsigned e) {
  unsigned r = 1;  // x^0, with x^j at bit j
  for (unsigned i = 0; i < e - 1; ++i) {
    r <<= 1;
    if (r & 0x10000u) r ^= 0x11021u;
  }
  std::uint64_t reflected = 0;
  for (unsigned j = 0; j < 16; ++j)
    if (r & (1u << j)) reflected |= std::uint64_t{1} << (63 - j);
  return reflected;
}

constexpr std::size_t fold_lanes = 4;
constexpr std::size_t block = 16;
constexpr std::size_t folding_minimum = 2 * fold_lanes * block;

// How far ahead of the folding the next bytes are asked for. The processor's
// own prefetchers stop at each 4 KiB page, so a long input read from memory
// would start every page cold and keep the folding waiting; asked for a
// kilobyte ahead, the next page's lines come while this one is folded.
constexpr std::size_t prefetch_distance = 1024;

inline void fetch_ahead(const unsigned char* p) {
  prefetch_address(reinterpret_cast<std::uintptr_t>(p) + prefetch_distance);
}

// Multipliers for a distance of 512 bits (four blocks) and of 128 bits (one).
// The low qword of a block holds its earlier half, which stands 64 bits
// further from the end, so it is multiplied by the `hi` power.
constexpr std::uint64_t by4_hi = fold_constant(512 + 64), by4_lo = fold_constant(512);
constexpr std::uint64_t by1_hi = fold_constant(128 + 64), by1_lo = fold_constant(128);

__attribute__((target("sse2"))) inline __m128i load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i value, __m128i multipliers,
                                                           __m128i next) {
  const __m128i early = _mm_clmulepi64_si128(value, multipliers, 0x00);
  const __m128i late = _mm_clmulepi64_si128(value, multipliers, 0x11);
  return _mm_xor_si128(_mm_xor_si128(early, late), next);
}

// A 32-bit Windows caller's stack is only 4-byte aligned; the 16-byte values
// that this function keeps on the stack need it realigned.
#ifdef __i386__
#define VELMORA_FCS16_REALIGN __attribute__((force_align_arg_pointer))
#else
#define VELMORA_FCS16_REALIGN
#endif

bool processor_folds() noexcept {
  // Reads the processor's features once, even when asked before the runtime's
  // own start-up did that (a constructor of another module, say).
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

__attribute__((target("pclmul,sse2"))) inline __m128i by_one_block() {
  return _mm_set_epi64x(static_cast<long long>(by1_lo), static_cast<long long>(by1_hi));
}

// The folded value of everything before p, then the whole blocks left, down
// to the FCS of all of it.
__attribute__((target("pclmul,sse2"))) inline std::uint16_t finish(__m128i merged,
                                                                   const unsigned char*& p,
                                                                   std::size_t& count) noexcept {
  const __m128i by1 = by_one_block();
  for (; count >= block; count -= block, p += block) merged = fold(merged, by1, load(p));
  unsigned char rest[block];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), merged);
  return fcs16_bytewise(0, rest, block);
}

VELMORA_FCS16_REALIGN __attribute__((target("pclmul,sse2"))) std::uint16_t fcs16_folded(
    std::uint16_t fcs, const unsigned char*& p, std::size_t& count) noexcept {
  const __m128i by4 =
      _mm_set_epi64x(static_cast<long long>(by4_lo), static_cast<long long>(by4_hi));
  const __m128i by1 = by_one_block();
  __m128i lane[fold_lanes];
  for (std::size_t i = 0; i < fold_lanes; ++i) lane[i] = load(p + i * block);
  lane[0] = _mm_xor_si128(lane[0], _mm_cvtsi32_si128(fcs));
  p += fold_lanes * block;
  count -= fold_lanes * block;
  for (; count >= fold_lanes * block; count -= fold_lanes * block, p += fold_lanes * block) {
    fetch_ahead(p);  // one line a round
    for (std::size_t i = 0; i < fold_lanes; ++i) lane[i] = fold(lane[i], by4, load(p + i * block));
  }
  __m128i merged = lane[0];
  for (std::size_t i = 1; i < fold_lanes; ++i) merged = fold(merged, by1, lane[i]);
  return finish(merged, p, count);
}

// The same with 256-bit registers, two blocks to each, where the processor
// multiplies both halves of one at once (VPCLMULQDQ with AVX2): four lanes of
// 32 bytes, 128 bytes at a time. Every block of a lane is 1024 bits before
// the same block of the next round, and 256 bits before that of the next lane.
constexpr std::size_t wide_block = 2 * block;
constexpr std::size_t wide_minimum = 2 * fold_lanes * wide_block;
constexpr std::uint64_t by4w_hi = fold_constant(1024 + 64), by4w_lo = fold_constant(1024);
constexpr std::uint64_t by1w_hi = fold_constant(256 + 64), by1w_lo = fold_constant(256);

bool processor_folds_wide() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
}

__attribute__((target("avx2"))) inline __m256i load_wide(const unsigned char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) inline __m256i wide_multipliers(std::uint64_t hi,
                                                                std::uint64_t lo) {
  return _mm256_set_epi64x(static_cast<long long>(lo), static_cast<long long>(hi),
                           static_cast<long long>(lo), static_cast<long long>(hi));
}

__attribute__((target("avx2,vpclmulqdq"))) inline __m256i fold_wide(__m256i value,
                                                                    __m256i multipliers,
                                                                    __m256i next) {
  const __m256i early = _mm256_clmulepi64_epi128(value, multipliers, 0x00);
  const __m256i late = _mm256_clmulepi64_epi128(value, multipliers, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(early, late), next);
}

VELMORA_FCS16_REALIGN __attribute__((target("avx2,vpclmulqdq,pclmul"))) std::uint16_t
fcs16_folded_wide(std::uint16_t fcs, const unsigned char*& p, std::size_t& count) noexcept {
  const __m256i by4 = wide_multipliers(by4w_hi, by4w_lo);
  const __m256i by1 = wide_multipliers(by1w_hi, by1w_lo);
  __m256i lane[fold_lanes];
  for (std::size_t i = 0; i < fold_lanes; ++i) lane[i] = load_wide(p + i * wide_block);
  lane[0] = _mm256_xor_si256(lane[0], _mm256_set_epi64x(0, 0, 0, fcs));
  p += fold_lanes * wide_block;
  count -= fold_lanes * wide_block;
  for (; count >= fold_lanes * wide_block;
       count -= fold_lanes * wide_block, p += fold_lanes * wide_block) {
    fetch_ahead(p);  // two lines a round
    fetch_ahead(p + 64);
    for (std::size_t i = 0; i < fold_lanes; ++i)
      lane[i] = fold_wide(lane[i], by4, load_wide(p + i * wide_block));
  }
  __m256i merged = lane[0];
  for (std::size_t i = 1; i < fold_lanes; ++i) merged = fold_wide(merged, by1, lane[i]);
  // Its earlier block, 128 bits before its later one.
  const __m128i two =
      fold(_mm256_castsi256_si128(merged), by_one_block(), _mm256_extracti128_si256(merged, 1));
  return finish(two, p, count);
}

}  // namespace

#endif  // VELMORA_FCS16_FOLDING

std::uint16_t fcs16(std::uint16_t fcs, const void* data, std::size_t count) noexcept {
  const auto* p = static_cast<const unsigned char*>(data);
#ifdef VELMORA_FCS16_FOLDING
  if (count >= wide_minimum && processor_folds_wide()) fcs = fcs16_folded_wide(fcs, p, count);
  else if (count >= folding_minimum && processor_folds()) fcs = fcs16_folded(fcs, p, count);
#endif
  // The running value only overlaps the first two bytes of a block; every
  // other byte's lookup is independent of it, which is what makes this fast.
  unsigned v = fcs;
  for (; count >= slice_width; count -= slice_width, p += slice_width) {
    const unsigned lo = (v ^ p[0]) & 0xFF;
    const unsigned hi = ((v >> 8) ^ p[1]) & 0xFF;
    v = slices[15][lo] ^ slices[14][hi] ^ slices[13][p[2]] ^ slices[12][p[3]] ^ slices[11][p[4]] ^
        slices[10][p[5]] ^ slices[9][p[6]] ^ slices[8][p[7]] ^ slices[7][p[8]] ^ slices[6][p[9]] ^
        slices[5][p[10]] ^ slices[4][p[11]] ^ slices[3][p[12]] ^ slices[2][p[13]] ^
        slices[1][p[14]] ^ slices[0][p[15]];
  }
  return fcs16_bytewise(static_cast<std::uint16_t>(v), p, count);
}

bool fcs16_folds() noexcept {
#ifdef VELMORA_FCS16_FOLDING
  return processor_folds();
#else
  return false;
#endif
}

}  // namespace velmora::store
