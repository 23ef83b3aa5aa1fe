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

// A figure of the module beside its floor, both timed in the same run:
// each side's time per iteration (module_us, floor_us) and their ratio.
inline double report_times(benchmark::State& state, double module_seconds, double floor_seconds) {
  const double n = static_cast<double>(state.iterations());
  state.counters["module_us"] = module_seconds / n * 1e6;
  state.counters["floor_us"] = floor_seconds / n * 1e6;
  return floor_seconds > 0 ? module_seconds / floor_seconds : 0;
}

// The same, with the ratio held to at most ratio_max.
inline void report_ratio(benchmark::State& state, double module_seconds, double floor_seconds,
                         double ratio_max) {
  set_floor_value(state, "ratio", report_times(state, module_seconds, floor_seconds), ratio_max);
}

// Runs the module's side and the floor's once an iteration, each going first
// every other time: the work that one side leaves behind (the journal's
// freeing of a replaced file's blocks, a cache the other warmed) then falls
// on both alike.
template <typename Module, typename Floor>
void run_alternating(benchmark::State& state, Module&& module_side, Floor&& floor_side) {
  bool module_first = false;
  for (auto _ : state) {
    module_first = !module_first;
    if (module_first) {
      module_side();
      floor_side();
    } else {
      floor_side();
      module_side();
    }
  }
}

}  // namespace velmora::bench

#endif  // VELMORA_BENCH_BENCH_FLOOR_H
