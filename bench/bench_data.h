// Small pieces that several benchmark programs share: a wall clock for
// manually timed benchmarks and identifiers that are random but repeatable.
#ifndef VELMORA_BENCH_BENCH_DATA_H
#define VELMORA_BENCH_BENCH_DATA_H

#include <chrono>
#include <cstdint>
#include <random>

#include "store/rclist_item.h"

namespace velmora::bench {

using clock_type = std::chrono::steady_clock;

inline double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The identifier of record `n`; `salt` tells the primary from the secondary.
inline store::res_id id_of(std::uint32_t n, std::uint8_t salt) {
  std::mt19937 random(n * 2 + salt);
  store::res_id id;
  for (auto& b : id.bytes) b = static_cast<std::uint8_t>(random());
  return id;
}

}  // namespace velmora::bench

#endif  // VELMORA_BENCH_BENCH_DATA_H
