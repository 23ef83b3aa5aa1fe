// FCS-16 throughput: the sliced loop against its floor and beside memcpy of
// the same buffer; the byte-table reference for comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_floor.h"
#include "store/fcs16.h"

namespace {

constexpr double floor_gb_per_s = 1.5;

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

void BM_Fcs16(benchmark::State& state) {
  const auto data = random_bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmora::store::fcs16(velmora::store::fcs16_initial, data.data(),
                                                   data.size()));
  }
  velmora::bench::set_floor_gb_per_s(state, state.range(0), floor_gb_per_s);
  state.counters["memcpy_GBps"] = memcpy_gb_per_s(data);
}
BENCHMARK(BM_Fcs16)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_Fcs16Bytewise(benchmark::State& state) {
  const auto data = random_bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmora::store::fcs16_bytewise(velmora::store::fcs16_initial,
                                                            data.data(), data.size()));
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
