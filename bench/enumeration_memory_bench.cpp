// The memory of an enumeration at a million records: the walk takes the
// list a piece at a time and hands out the records themselves, so the
// process's heap peaks near the loaded list, not at a copy of it.
//   the heap's peak during EnumResources  <=  1.2x the heap of the loaded list
// Both builds (natively and under Wine).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_floor.h"
#include "bench/counting_allocator.h"
#include "bench/host_sinks.h"
#include "bench/service_world.h"

namespace {

constexpr std::uint32_t record_count = 1000000;
constexpr double peak_ratio_max = 1.2;

void BM_EnumerationPeak(benchmark::State& state) {
  const std::int64_t before = velmora::bench::heap_live_bytes();
  velmora::bench::service_world w(record_count, "enumeration-memory");
  if (!w.ready()) {
    state.SkipWithError("no list object over the whole store");
    return;
  }
  const double list = static_cast<double>(velmora::bench::heap_live_bytes() - before);
  double peak = 0;
  velmora::bench::counting_resource_sink sink;
  for (auto _ : state) {
    velmora::bench::reset_heap_peak();
    w.provider()->EnumResources(&sink);
    peak = static_cast<double>(velmora::bench::heap_peak_bytes() - before);
  }
  if (sink.reports != record_count * static_cast<std::uint64_t>(state.iterations()))
    state.SkipWithError("a record was not reported");
  state.counters["list_MiB"] = list / (1 << 20);
  state.counters["peak_MiB"] = peak / (1 << 20);
  velmora::bench::set_floor_value(state, "peak_vs_list", list > 0 ? peak / list : 0,
                                  peak_ratio_max);
}
BENCHMARK(BM_EnumerationPeak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
