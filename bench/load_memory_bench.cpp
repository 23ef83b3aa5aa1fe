// The memory of a load: the reader checks and decodes the store file in
// pieces straight into the new list, so the peak of a load stays near the
// size of the list it builds, with no copy of the file held on the way. At
// a million records of typical paths (a file of about 150 MB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench_floor.h"
#include "bench/counting_allocator.h"
#include "store/rclist.h"
#include "store/record_sinks.h"
#include "store/store_load.h"
#include "store/store_save.h"

namespace {

using velmora::store::rclist;
using velmora::store::rclist_item;

constexpr std::size_t record_count = 1000000;
constexpr double peak_floor_ratio = 1.1;  // of the loaded list's steady size

// A store file of `record_count` records with paths of about 100 bytes, made
// once per run and removed at its end.
struct temporary_store {
  std::string path;
  ~temporary_store() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const std::string& store_file() {
  static const temporary_store made{[] {
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("velmora-load-memory-" + std::to_string(::getpid()) + ".dat"))
                                 .string();
    rclist list;
    std::mt19937_64 random(7);
    for (std::uint32_t n = 0; n < record_count; ++n) {
      rclist_item r;
      r.file_size = random() >> 20;
      for (auto& b : r.primary_id.bytes) b = static_cast<std::uint8_t>(random());
      for (auto& b : r.secondary_id.bytes) b = static_cast<std::uint8_t>(random());
      r.path = "C:\\Users\\someone\\Downloads\\shared library\\folder " + std::to_string(n % 97) +
               "\\" + std::to_string(random()) + "-file-" + std::to_string(n) + ".bin";
      r.path.resize(100, 'x');
      list.append(std::move(r));
    }
    velmora::store::save_store(file, list, velmora::store::save_options{});
    return file;
  }()};
  return made.path;
}

void BM_LoadPeak(benchmark::State& state) {
  const std::string& file = store_file();
  double peak = 0, steady = 0;
  for (auto _ : state) {
    const std::int64_t before = velmora::bench::heap_live_bytes();
    velmora::bench::reset_heap_peak();
    {
      rclist list;
      velmora::store::list_sink sink(list);
      const velmora::store::load_result loaded = velmora::store::load_store(file, sink);
      if (loaded.outcome != velmora::store::load_outcome::loaded || list.size() != record_count)
        state.SkipWithError("the store did not load whole");
      steady = static_cast<double>(velmora::bench::heap_live_bytes() - before);
      peak = static_cast<double>(velmora::bench::heap_peak_bytes() - before);
      benchmark::DoNotOptimize(list.size());
    }
  }
  state.counters["steady_MiB"] = steady / (1 << 20);
  state.counters["peak_MiB"] = peak / (1 << 20);
  velmora::bench::set_floor_value(state, "peak_vs_steady", steady > 0 ? peak / steady : 0,
                                  peak_floor_ratio);
}
BENCHMARK(BM_LoadPeak)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
