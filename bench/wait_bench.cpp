// How long a host's network thread waits while another thread saves or
// reloads a store of 100k records: the longest single call of the upload
// provider's opens and of the list service's lookup, and the longest piece
// of an enumeration's walk (where it takes the list; the rest of it is one
// size query per record and the sink), during
//   save          a thread that re-paths a record and saves, again and again
//   reload_small  a thread that opens an update after another process saved
//                 the store with one record changed (applied in place)
//   reload_whole  the same with every record changed (a list built aside)
// beside the same calls with nothing else running, measured in the same run:
// on a shared machine a thread can be descheduled for a millisecond whatever
// the module does, and that figure shows how often. The longest gap between
// two reports of the provider's own EnumResources is shown too, without a
// floor: it holds the size queries as well, which the disk and the scheduler
// can hold up. Each runs three times and is judged by its median.
//   longest wait during the background work     <= 1 ms
// Both builds (natively and under Wine).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_data.h"
#include "bench/bench_floor.h"
#include "bench/host_sinks.h"
#include "bench/service_world.h"
#include "store/rclist.h"
#include "store/rclist_manager.h"

namespace {

using velmora::bench::clock_type;
using velmora::bench::seconds_since;
using velmora::bench::service_world;

constexpr std::uint32_t record_count = 100000;
constexpr double wait_ms_max = 1.0;
constexpr auto phase_length = std::chrono::seconds(3);
constexpr int runs = 3;

enum class background { none, save, reload_small, reload_whole };

service_world& world() {
  static service_world the_world(record_count, "wait");
  return the_world;
}

// The longest of a kind of call, and how many took longer than the floor.
struct longest {
  double seconds = 0;
  std::uint64_t calls = 0;
  std::uint64_t over = 0;
  void add(double s) {
    seconds = std::max(seconds, s);
    ++calls;
    if (s * 1e3 > wait_ms_max) ++over;
  }
};

// Takes the time between consecutive reports of an enumeration.
struct gap_sink : velmora::bench::quiet<IP2pUploadResSink> {
  HRESULT STDMETHODCALLTYPE OnResource(std::uint32_t, const std::uint8_t*, std::uint32_t,
                                       const std::uint8_t*, std::uint64_t, std::uint32_t,
                                       std::uint32_t, std::uint32_t, std::uint32_t,
                                       const char*) override {
    const auto now = clock_type::now();
    gaps.add(std::chrono::duration<double>(now - last).count());
    last = now;
    ++reports;
    return S_OK;
  }
  clock_type::time_point last;
  longest gaps;
  std::uint64_t reports = 0;
};

struct phase_result {
  longest opens, queries, pieces, gaps;
  std::uint64_t rounds = 0;  // of the background work
};

// The other thread's work, round after round until told to stop; `ready`
// once its stores are made.
void background_work(service_world& w, background kind, const std::atomic<bool>& stop,
                     std::atomic<bool>& ready, std::uint64_t& rounds) {
  velmora::store::rclist versions[2];
  if (kind == background::reload_small || kind == background::reload_whole) {
    for (std::uint32_t n = 0; n < w.count(); ++n) {
      versions[0].append(w.record(n));
      const bool changed = kind == background::reload_whole || n == w.count() / 2;
      versions[1].append(w.record(n, changed ? "v2" : ""));
    }
  }
  const velmora::store::rclist_item moved = w.record(0, "moved");
  const velmora::store::rclist_item first = w.record(0);
  ready = true;
  while (!stop.load()) {
    switch (kind) {
      case background::none: return;
      case background::save: {
        w.list()->BeginUpdate();
        const auto& to = rounds % 2 == 0 ? moved : first;
        w.list()->SetPathByPrimaryId(20, to.primary_id.data(), 20, to.secondary_id.data(),
                                     to.file_size, static_cast<std::uint32_t>(to.path.size()),
                                     to.path.c_str(), 0);
        w.list()->Save();
        w.list()->EndUpdate();
        break;
      }
      case background::reload_small:
      case background::reload_whole:
        w.write_store(versions[(rounds + 1) % 2]);
        w.list()->BeginUpdate();  // reloads what the other process saved
        w.list()->EndUpdate();
        break;
    }
    ++rounds;
  }
}

phase_result run_phase(service_world& w, background kind) {
  phase_result result;
  std::atomic<bool> stop{false}, ready{false};
  std::thread other([&] { background_work(w, kind, stop, ready, result.rounds); });
  while (!ready.load()) std::this_thread::yield();
  struct sink : velmora::bench::quiet<IDataSink> {
    HRESULT STDMETHODCALLTYPE SetData(std::uint32_t, const std::uint8_t*) override { return S_OK; }
  } data;
  const auto start = clock_type::now();
  std::uint32_t n = 0;
  for (std::uint64_t i = 0; clock_type::now() - start < phase_length; ++i) {
    n = (n + 7919) % w.count();
    const velmora::store::res_id primary = velmora::bench::id_of(n, 1);
    const velmora::store::res_id secondary = velmora::bench::id_of(n, 2);
    // An open without a host looks the record up and then gives up.
    IP2pUploadRes* res = nullptr;
    auto t = clock_type::now();
    w.provider()->OpenByPrimaryId(20, primary.data(), 0, &res);
    result.opens.add(seconds_since(t));
    t = clock_type::now();
    w.provider()->OpenBySecondaryId(20, secondary.data(), 0, &res);
    result.opens.add(seconds_since(t));
    // Answered only while the other thread has its update open.
    std::uint64_t size = 0;
    std::uint32_t status = 0;
    t = clock_type::now();
    const HRESULT queried =
        w.list()->QueryByPrimaryId(20, primary.data(), &data, &size, &data, &status);
    if (queried != E_ACCESSDENIED) result.queries.add(seconds_since(t));
    if (i % 4096 == 0) {
      velmora::store::rclist_manager::record_walk walk(w.manager());
      for (bool more = true; more;) {
        t = clock_type::now();
        more = !walk.next().empty();
        result.pieces.add(seconds_since(t));
      }
    }
    if (i % 4096 == 2048) {
      gap_sink reports;
      reports.last = clock_type::now();
      w.provider()->EnumResources(&reports);
      result.gaps.seconds = std::max(result.gaps.seconds, reports.gaps.seconds);
      result.gaps.calls += reports.gaps.calls;
      result.gaps.over += reports.gaps.over;
    }
  }
  stop = true;
  other.join();
  return result;
}

void bm_wait(benchmark::State& state) {
  service_world& w = world();
  if (!w.ready()) {
    state.SkipWithError("no list object");
    return;
  }
  const auto kind = static_cast<background>(state.range(0));
  phase_result busy, quiet;
  for (auto _ : state) {
    quiet = run_phase(w, background::none);
    busy = run_phase(w, kind);
  }
  if (busy.rounds == 0) state.SkipWithError("the background work did not run");
  const double longest_ms =
      std::max({busy.opens.seconds, busy.queries.seconds, busy.pieces.seconds}) * 1e3;
  const double quiet_ms =
      std::max({quiet.opens.seconds, quiet.queries.seconds, quiet.pieces.seconds}) * 1e3;
  velmora::bench::set_floor_value(state, "longest_wait_ms", longest_ms, wait_ms_max);
  state.counters["quiet_longest_ms"] = quiet_ms;
  state.counters["open_ms"] = busy.opens.seconds * 1e3;
  state.counters["query_ms"] = busy.queries.seconds * 1e3;
  state.counters["piece_ms"] = busy.pieces.seconds * 1e3;
  state.counters["report_gap_ms"] = busy.gaps.seconds * 1e3;
  state.counters["quiet_report_gap_ms"] = quiet.gaps.seconds * 1e3;
  state.counters["over_1ms"] =
      static_cast<double>(busy.opens.over + busy.queries.over + busy.pieces.over);
  state.counters["quiet_over_1ms"] =
      static_cast<double>(quiet.opens.over + quiet.queries.over + quiet.pieces.over);
  state.counters["calls"] = static_cast<double>(busy.opens.calls + busy.queries.calls);
  state.counters["rounds"] = static_cast<double>(busy.rounds);
}
BENCHMARK(bm_wait)
    ->ArgName("save1_reload_small2_reload_whole3")
    ->DenseRange(1, 3)
    ->Iterations(1)
    ->Repetitions(runs)
    ->Unit(benchmark::kSecond);

}  // namespace
