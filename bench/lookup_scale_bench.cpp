// A lookup through the list service's vtable at a million records, beside
// one random read of memory in a region as large as the list, both in the
// same run, one answer at a time (each key depends on the answer before it,
// as for a caller that acts on one answer before it asks the next, and each
// read's address on the read before it):
//   a lookup by primary_id, secondary_id or path  <=  2x one random read
// What a lookup cannot avoid is reading its index entry and then its record,
// wherever they lie: two reads that depend on each other.
// Both builds (natively and under Wine).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_floor.h"
#include "bench/host_sinks.h"
#include "bench/service_world.h"

namespace {

using velmora::bench::clock_type;
using velmora::bench::seconds_since;
using velmora::bench::service_world;

constexpr std::uint32_t record_count = 1000000;
constexpr std::size_t chain_length = 4096;
constexpr double read_ratio_max = 2.0;
constexpr int runs = 5;
// About the heap of a million records with paths of about 100 bytes.
constexpr std::size_t region_bytes = std::size_t{256} << 20;

service_world& world() {
  static service_world the_world(record_count, "lookup-scale");
  return the_world;
}

struct quiet_sink : velmora::bench::quiet<IDataSink> {
  HRESULT STDMETHODCALLTYPE SetData(std::uint32_t length, const std::uint8_t* bytes) override {
    seen += length + bytes[0];
    return S_OK;
  }
  std::uint64_t seen = 0;
};

// One 64-byte line of the region holds the index of the next line to read.
struct read_chain {
  std::vector<std::size_t> next;
  read_chain() {
    const std::size_t lines = region_bytes / 64;
    std::vector<std::size_t> order(lines);
    for (std::size_t i = 0; i < lines; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937_64(3));
    next.resize(lines * 8);
    for (std::size_t i = 0; i < lines; ++i) next[order[i] * 8] = order[(i + 1) % lines] * 8;
  }
};

read_chain& reads() {
  static read_chain chain;
  return chain;
}

volatile std::uint64_t unseen_zero = 0;

enum class key { primary, secondary, path };

void BM_lookup_vs_random_read(benchmark::State& state) {
  service_world& w = world();
  if (!w.ready()) {
    state.SkipWithError("no list object over the whole store");
    return;
  }
  const auto kind = static_cast<key>(state.range(0));
  std::vector<velmora::store::rclist_item> probes;
  std::mt19937 random(11);
  for (std::size_t i = 0; i < chain_length; ++i)
    probes.push_back(w.record(static_cast<std::uint32_t>(random() % record_count)));
  w.list()->BeginUpdate();  // the list service's lookups need an open update
  read_chain& chain = reads();
  quiet_sink a, b;
  double lookup_seconds = 0, read_seconds = 0;
  std::size_t at = 0;
  for (auto _ : state) {
    const std::uint64_t zero = unseen_zero;
    std::uint64_t size = 0;
    std::uint32_t status = 0;
    auto start = clock_type::now();
    for (std::size_t i = 0; i < probes.size();
         i += 1 + static_cast<std::size_t>((size + a.seen + b.seen) & zero)) {
      const velmora::store::rclist_item& p = probes[i];
      switch (kind) {
        case key::primary:
          w.list()->QueryByPrimaryId(20, p.primary_id.data(), &a, &size, &b, &status);
          break;
        case key::secondary:
          w.list()->QueryBySecondaryId(20, p.secondary_id.data(), &a, &size, &b, &status);
          break;
        case key::path:
          w.list()->QueryByPath(&a, &b, &size, static_cast<std::uint32_t>(p.path.size()),
                                p.path.c_str(), &status);
          break;
      }
    }
    const double looked = seconds_since(start);
    start = clock_type::now();
    for (std::size_t i = 0; i < chain_length; ++i) at = chain.next[at];
    benchmark::DoNotOptimize(at);
    read_seconds += seconds_since(start);
    lookup_seconds += looked;
    state.SetIterationTime(looked);
  }
  w.list()->EndUpdate();
  if (a.seen == 0 || b.seen == 0) state.SkipWithError("a lookup found nothing");
  const double n = static_cast<double>(chain_length) * static_cast<double>(state.iterations());
  state.counters["lookup_ns"] = lookup_seconds * 1e9 / n;
  state.counters["read_ns"] = read_seconds * 1e9 / n;
  velmora::bench::set_floor_value(state, "lookup_vs_read", lookup_seconds / read_seconds,
                                  read_ratio_max);
}
BENCHMARK(BM_lookup_vs_random_read)
    ->ArgName("primary0_secondary1_path2")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Repetitions(runs)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
