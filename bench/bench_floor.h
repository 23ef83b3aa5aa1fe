// Floors for benchmark figures, checked and printed by the shared main
// (bench_main.cpp) after all benchmarks ran, each figure beside its floor.
//
// A benchmark states a floor by setting counters on its state:
//   set_floor_ns_per_item(state, items, max_ns)
//       real time per iteration divided by `items` must be at most max_ns
//   set_floor_gb_per_s(state, bytes, min_gb)
//       bytes processed per second must be at least min_gb * 1e9
//   set_floor_value(state, "name", value, max_value)
//       a figure the benchmark measured itself (say, bytes per record)
// Optionally, state.counters["memcpy_GBps"] makes the summary print the
// ratio of the benchmark's rate to memcpy's.
#ifndef VELMORA_BENCH_BENCH_FLOOR_H
#define VELMORA_BENCH_BENCH_FLOOR_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace velmora::bench {

inline void set_floor_ns_per_item(benchmark::State& state, double items, double max_ns) {
  state.counters["items"] = items;
  state.counters["ns_per_item_max"] = max_ns;
  state.SetItemsProcessed(static_cast<std::int64_t>(items) * state.iterations());
}

inline void set_floor_gb_per_s(benchmark::State& state, std::int64_t bytes, double min_gb) {
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["GBps_min"] = min_gb;
}

inline void set_floor_value(benchmark::State& state, const std::string& name, double value,
                            double max_value) {
  state.counters[name] = value;
  state.counters[name + "_max"] = max_value;
}

}  // namespace velmora::bench

#endif  // VELMORA_BENCH_BENCH_FLOOR_H
