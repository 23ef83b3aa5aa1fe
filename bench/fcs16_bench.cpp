// FCS-16 throughput: against its floor, and beside memcpy of the same buffer
// (the check of a store's body should cost no more than copying it, where
// the processor can fold with carry-less multiplication); the byte-table
// reference for comparison. The label says which path ran.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_floor.h"
#include "store/fcs16.h"

namespace {

constexpr double floor_gb_per_s = 1.5;
constexpr double time_vs_memcpy_max = 1.0;
constexpr std::size_t floored_from_bytes = 16 << 20;

std::vector<std::uint8_t> random_bytes(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  std::mt19937_64 random(size);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  return data;
}

// memcpy of `data` into another buffer, in GB/s, over about 50 ms.
double memcpy_gb_per_s(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> target(data.size());
  using clock = std::chrono::steady_clock;
  std::size_t bytes = 0;
  const auto start = clock::now();
  auto now = start;
  do {
    for (int i = 0; i < 16; ++i) {
      std::memcpy(target.data(), data.data(), data.size());
      benchmark::ClobberMemory();
      bytes += data.size();
    }
    now = clock::now();
  } while (now - start < std::chrono::milliseconds(50));
  benchmark::DoNotOptimize(target.data());
  return static_cast<double>(bytes) / std::chrono::duration<double>(now - start).count() / 1e9;
}

const char* path_label() { return velmora::store::fcs16_folds() ? "folding" : "sliced tables"; }

void BM_Fcs16(benchmark::State& state) {
  const auto data = random_bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        velmora::store::fcs16(velmora::store::fcs16_initial, data.data(), data.size()));
  }
  velmora::bench::set_floor_gb_per_s(state, state.range(0), floor_gb_per_s);
  state.counters["memcpy_GBps"] = memcpy_gb_per_s(data);
  state.SetLabel(path_label());
}
BENCHMARK(BM_Fcs16)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

// Both in every iteration, alternately, so that drifts of the machine hit
// them alike; the figure is the FCS-16's time over memcpy's, floored where
// the processor folds and the buffer is larger than the cores' own caches,
// as a store's body that was just read from its file is. Within L2 a memcpy
// moves 32 bytes or more a cycle, while two carry-less multiplies fold 32
// (and 16 without VPCLMULQDQ), so those sizes are shown without a floor.
void BM_Fcs16BesideMemcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto data = random_bytes(size);
  std::vector<std::uint8_t> target(size, 1);
  using velmora::bench::clock_type;
  using velmora::bench::seconds_since;
  double fcs16_seconds = 0, memcpy_seconds = 0;
  for (auto _ : state) {
    auto start = clock_type::now();
    benchmark::DoNotOptimize(
        velmora::store::fcs16(velmora::store::fcs16_initial, data.data(), size));
    fcs16_seconds += seconds_since(start);
    start = clock_type::now();
    std::memcpy(target.data(), data.data(), size);
    benchmark::ClobberMemory();
    memcpy_seconds += seconds_since(start);
  }
  const double bytes = static_cast<double>(size) * static_cast<double>(state.iterations());
  state.counters["fcs16_GBps"] = bytes / fcs16_seconds / 1e9;
  state.counters["memcpy_GBps"] = bytes / memcpy_seconds / 1e9;
  const double ratio = fcs16_seconds / memcpy_seconds;
  if (velmora::store::fcs16_folds() && size >= floored_from_bytes) {
    velmora::bench::set_floor_value(state, "time_vs_memcpy", ratio, time_vs_memcpy_max);
  } else {
    state.counters["time_vs_memcpy"] = ratio;
  }
  state.SetLabel(path_label());
}
BENCHMARK(BM_Fcs16BesideMemcpy)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Arg(64 << 20)
    ->Repetitions(3);

void BM_Fcs16Bytewise(benchmark::State& state) {
  const auto data = random_bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        velmora::store::fcs16_bytewise(velmora::store::fcs16_initial, data.data(), data.size()));
  }
  state.SetBytesProcessed(state.range(0) * state.iterations());
}
BENCHMARK(BM_Fcs16Bytewise)->Arg(1 << 20);

void BM_Memcpy(benchmark::State& state) {
  const auto data = random_bytes(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> target(data.size());
  for (auto _ : state) {
    std::memcpy(target.data(), data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.range(0) * state.iterations());
}
BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace
