// The store manager at 10k and 100k records with paths of about 100 bytes,
// each operation side by side with the bare work that it cannot avoid:
//   load with verification   vs  one stat per record plus one read of the file  (<= 1.5x)
//   save of a dirty list     vs  the same bytes to a temporary file, committed
//                                and renamed over a file beside the store     (<= 1.3x)
//   lock + unlock, unchanged vs  one stat of the store                         (<= 3x)
//     (a store saved a while ago; beside it, without a floor, one written
//      just now, for which a lock also reads the header); an iteration is a
//      batch of lock_batch pairs, and its time is the batch's, while the
//      figures beside the floor are per pair
//   lookups by each key: nanoseconds per lookup.
//   the locks' cost per call, uncontended: a lookup and a removal that find
//   nothing in an empty list, through the manager (a lookup takes the data
//   lock shared; a removal takes the edit lock, and the data lock only when
//   it has something to change) and on a bare list (which takes none).
// Both sides run in every iteration, alternately, so drifts of the machine
// hit them alike; the reported time is the manager's, the ratio is the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_floor.h"
#include "platform/platform.h"
#include "store/rclist_manager.h"
#include "store/store_format.h"
#include "store/store_writer.h"

namespace {

namespace fs = std::filesystem;
using velmora::store::index_kind;
using velmora::store::rclist_item;
using velmora::store::rclist_manager;
using velmora::store::res_id;
namespace platform = velmora::platform;

constexpr double load_ratio_max = 1.5;
constexpr double save_ratio_max = 1.3;
constexpr double lock_ratio_max = 3.0;
constexpr double lookup_ns_max = 500;  // includes copying the path out
constexpr int lock_batch = 64;         // lock/unlock pairs per timed batch
constexpr int ratio_runs = 5;          // runs of each floored ratio
constexpr double lock_ns_max = 25;     // a small part of a lookup's 100 ns or more
constexpr int lock_cost_calls = 1 << 20;

using velmora::bench::clock_type;
using velmora::bench::id_of;
using velmora::bench::report_ratio;
using velmora::bench::report_times;
using velmora::bench::run_alternating;
using velmora::bench::seconds_since;

// A store of `count` records in a directory of its own, whose data files
// exist (empty, as recorded), installed as the system location.
class store_world {
 public:
  explicit store_world(std::size_t count) {
    root_ = fs::temp_directory_path() /
            ("velmora-bench-manager-" + std::to_string(platform::process_id()) + "-" +
             std::to_string(count));
    fs::remove_all(root_);
    fs::create_directories(root_ / "system");
    fs::create_directories(root_ / "data");
    seam_.system_directory = (root_ / "system").string();
    seam_.executable_path = (root_ / "host").string();
    seam_.mutex_name_suffix = "_bench_" + std::to_string(platform::process_id());
    fs::create_directories(root_ / "locks");
    seam_.mutex_directory = (root_ / "locks").string();
    install();

    rclist_manager writer;
    for (std::uint32_t n = 0; n < count; ++n) {
      std::string path = (root_ / "data" / ("file-" + std::to_string(n) + "-")).string();
      path.resize(100, 'x');
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (f != nullptr) std::fclose(f);
      writer.add_item(0, id_of(n, 1), id_of(n, 2), 0, path);
      paths_.push_back(path);
    }
    writer.save();
    store_path_ = writer.store_path();
  }
  ~store_world() {
    platform::set_test_seam(nullptr);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void install() { platform::set_test_seam(&seam_); }
  const std::vector<std::string>& paths() const { return paths_; }
  const std::string& store_path() const { return store_path_; }
  std::string beside_store(const std::string& name) const { return (root_ / "system" / name).string(); }

 private:
  fs::path root_;
  platform::test_seam seam_;
  std::vector<std::string> paths_;
  std::string store_path_;
};

store_world& world(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<store_world>> worlds;
  std::unique_ptr<store_world>& w = worlds[count];
  if (!w) w = std::make_unique<store_world>(count);
  w->install();
  return *w;
}

void bm_load_verified(benchmark::State& state) {
  store_world& w = world(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(fs::file_size(w.store_path())));
  double subject = 0, baseline = 0;
  for (auto _ : state) {
    rclist_manager manager;
    auto start = clock_type::now();
    manager.load();
    const double took = seconds_since(start);
    if (manager.records().size() != w.paths().size()) state.SkipWithError("records were dropped");
    subject += took;
    state.SetIterationTime(took);

    start = clock_type::now();
    std::uintmax_t sizes = 0;
    for (const std::string& path : w.paths()) {
      std::error_code error;
      sizes += fs::file_size(path, error);
    }
    std::FILE* f = std::fopen(w.store_path().c_str(), "rb");
    if (f != nullptr) {
      benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
      std::fclose(f);
    }
    benchmark::DoNotOptimize(sizes);
    baseline += seconds_since(start);
  }
  report_ratio(state, subject, baseline, load_ratio_max);
}

void bm_save_dirty(benchmark::State& state) {
  store_world& w = world(static_cast<std::size_t>(state.range(0)));
  rclist_manager manager;
  manager.load_without_file_check();
  const std::string first = w.paths().front();
  const std::string other = first.substr(0, first.size() - 1) + 'y';
  const std::vector<std::uint8_t> image = velmora::store::encode_store(manager.records());
  const std::string target = w.beside_store("baseline.dat");
  const std::string temp = w.beside_store("baseline.dat.tmp");
  double subject = 0, baseline = 0;
  bool to_other = false;
  const auto save_store = [&] {
    to_other = !to_other;
    manager.set_path_by_primary_id(0, id_of(0, 1), {}, 0, to_other ? other : first);
    const auto start = clock_type::now();
    manager.save();
    const double took = seconds_since(start);
    if (manager.dirty()) state.SkipWithError("the save failed");
    subject += took;
    state.SetIterationTime(took);
  };
  const auto write_bytes = [&] {
    const auto start = clock_type::now();
    platform::file_stream file =
        platform::file_stream::open(temp, platform::file_stream::mode::create_new_commit);
    file.write(image.data(), image.size());
    file.flush_commit();
    file.close();
    platform::replace_file(temp, target);
    baseline += seconds_since(start);
  };
  run_alternating(state, save_store, write_bytes);
  // Put the store back as the other benchmarks expect it.
  manager.set_path_by_primary_id(0, id_of(0, 1), {}, 0, first);
  manager.save();
  report_ratio(state, subject, baseline, save_ratio_max);
}

// Lock and unlock on an unchanged store, against one stat of it. The store's
// write time is set `age` back before the manager first looks (negative:
// ahead of the clock), which chooses the path that a lock takes.
void lock_unchanged(benchmark::State& state, std::chrono::seconds age, bool floored) {
  store_world& w = world(static_cast<std::size_t>(state.range(0)));
  fs::last_write_time(w.store_path(), fs::file_time_type::clock::now() - age);
  rclist_manager manager;
  manager.load();
  double subject = 0, baseline = 0;
  for (auto _ : state) {
    auto start = clock_type::now();
    for (int i = 0; i < lock_batch; ++i) {
      manager.lock();
      manager.unlock();
    }
    // The time of the whole batch: the library sizes the run by it.
    const double took = seconds_since(start);
    subject += took;
    state.SetIterationTime(took);

    start = clock_type::now();
    for (int i = 0; i < lock_batch; ++i) {
      std::error_code error;
      benchmark::DoNotOptimize(fs::file_size(w.store_path(), error));
    }
    baseline += seconds_since(start);
  }
  if (manager.records().size() != w.paths().size()) state.SkipWithError("the list was reloaded");
  state.SetItemsProcessed(static_cast<std::int64_t>(lock_batch) * state.iterations());
  state.counters["pairs_per_iteration"] = lock_batch;
  // module_us and floor_us per pair.
  if (floored) {
    report_ratio(state, subject / lock_batch, baseline / lock_batch, lock_ratio_max);
  } else {
    state.counters["ratio"] = report_times(state, subject / lock_batch, baseline / lock_batch);
  }
}

// A store saved a while ago, the usual case: the lock trusts time, size and
// identity. Floored.
void bm_lock_unchanged(benchmark::State& state) {
  lock_unchanged(state, std::chrono::hours(1), true);
}

// A store written within the last tick of the coarsest clock, where a lock
// also reads the header. Stamped ahead of the clock so that it stays in that
// state for the whole run; reported without a floor.
void bm_lock_unchanged_fresh(benchmark::State& state) {
  lock_unchanged(state, -std::chrono::hours(1), false);
}

// range(1): 0 by primary_id, 1 by secondary_id, 2 by path.
void bm_lookup(benchmark::State& state) {
  store_world& w = world(static_cast<std::size_t>(state.range(0)));
  rclist_manager manager;
  manager.load_without_file_check();
  const auto kind = static_cast<int>(state.range(1));
  std::vector<std::uint32_t> order(w.paths().size());
  for (std::uint32_t n = 0; n < order.size(); ++n) order[n] = n;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  // The caller holds its keys in lookup order, so reading a key is not a
  // cache miss of its own.
  std::vector<res_id> primaries, secondaries;
  std::vector<std::string> paths;
  for (std::uint32_t n : order) {
    primaries.push_back(id_of(n, 1));
    secondaries.push_back(id_of(n, 2));
    paths.push_back(w.paths()[n]);
  }
  std::uint64_t size = 0;
  res_id other;
  std::uint8_t status = 0;
  std::string path;
  rclist_item key;
  std::size_t found = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      switch (kind) {
        case 0: found += manager.query_by_primary_id(primaries[i], size, other, status, path); break;
        case 1: found += manager.query_by_secondary_id(secondaries[i], size, other, status, path); break;
        default:
          key.path = paths[i];
          found += manager.find_item(key, index_kind::by_path) != 0xFF;
          break;
      }
    }
  }
  if (found != order.size() * static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("a lookup missed");
  velmora::bench::set_floor_ns_per_item(state, static_cast<double>(order.size()), lookup_ns_max);
}

// range(0): 0 a lookup (shared lock), 1 a removal (exclusive lock).
void bm_data_lock_uncontended(benchmark::State& state) {
  world(0);
  rclist_manager manager;  // an empty list: the find gives up at once
  velmora::store::rclist bare;
  const bool exclusive = state.range(0) != 0;
  const res_id id = id_of(1, 1);
  rclist_item key;
  key.primary_id = id;
  velmora::store::record_copy copy;
  double manager_seconds = 0;
  double bare_seconds = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    auto start = clock_type::now();
    for (int i = 0; i < lock_cost_calls; ++i)
      found += exclusive ? manager.remove_by_primary_id(id) : manager.copy_by_primary_id(id, copy);
    const double through_manager = seconds_since(start);
    start = clock_type::now();
    for (int i = 0; i < lock_cost_calls; ++i) {
      found += exclusive ? bare.erase(key, index_kind::by_primary_id)
                         : bare.find(key, index_kind::by_primary_id) != bare.end();
      benchmark::ClobberMemory();
    }
    bare_seconds += seconds_since(start);
    manager_seconds += through_manager;
    state.SetIterationTime(through_manager);
  }
  if (found != 0) state.SkipWithError("an empty list found something");
  const double calls = static_cast<double>(lock_cost_calls) * static_cast<double>(state.iterations());
  state.counters["manager_ns"] = manager_seconds * 1e9 / calls;
  state.counters["bare_ns"] = bare_seconds * 1e9 / calls;
  velmora::bench::set_floor_value(state, "lock_ns_per_call",
                                  (manager_seconds - bare_seconds) * 1e9 / calls, lock_ns_max);
}

void both_sizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(100000); }

// The floored ratios depend on the file system's and the kernel's mood as
// much as on this code: each runs several times and is judged by its median.
BENCHMARK(bm_load_verified)
    ->Apply(both_sizes)
    ->UseManualTime()
    ->Repetitions(ratio_runs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_save_dirty)
    ->Apply(both_sizes)
    ->UseManualTime()
    ->Repetitions(ratio_runs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_lock_unchanged)
    ->Apply(both_sizes)
    ->UseManualTime()
    ->Repetitions(ratio_runs)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_lock_unchanged_fresh)
    ->Apply(both_sizes)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// A lookup at 100k records is a few dependent cache misses, as noisy here as
// the ratios above.
BENCHMARK(bm_lookup)
    ->ArgsProduct({{10000, 100000}, {0, 1, 2}})
    ->ArgNames({"records", "key"})
    ->Repetitions(ratio_runs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_data_lock_uncontended)
    ->ArgName("shared0_exclusive1")
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Repetitions(ratio_runs)
    ->Unit(benchmark::kMillisecond);

}  // namespace
