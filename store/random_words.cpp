#include "store/random_words.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>

#include "store/bit_mix.h"

namespace velmora::store {

namespace {

std::uint64_t clock_word() noexcept {
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Tells apart two fallback draws that read the same clock tick.
std::atomic<std::uint64_t> fallback_draws{0};

}  // namespace

void random_words(std::uint64_t* out, std::size_t count) noexcept {
  const std::uint64_t seed = clock_word();
  try {
    std::random_device device;
    for (std::size_t i = 0; i < count; ++i)
      out[i] = mix64((std::uint64_t{device()} << 32 ^ device()) ^ seed);
    return;
  } catch (...) {
    // No entropy source: the clock and an address still vary per process.
  }
  constexpr std::uint64_t step = 0x9E3779B97F4A7C15ull;  // a Weyl sequence's odd step
  const std::uint64_t base = mix64(seed ^ reinterpret_cast<std::uintptr_t>(&seed)) ^
                             mix64(fallback_draws.fetch_add(1, std::memory_order_relaxed));
  for (std::size_t i = 0; i < count; ++i) out[i] = mix64(base + (i + 1) * step);
}

}  // namespace velmora::store
