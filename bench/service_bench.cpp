// The service object over 100k records with paths of about 100 bytes:
//   EnumResources            vs  one bare stat() per record          (<= 1.3x)
//   each lookup of the list service through its vtable, sinks included,
//   beside the store manager's own lookup: nanoseconds per call of both
//   (the service's overhead <= 1.5x the manager's);
//   and beside the index's own find for the same keys followed by the same
//   sink calls (<= 1.3x), with the heap blocks that a service lookup takes
//   (none).
// Both sides run in every iteration, alternately, so drifts of the machine
// hit them alike; the reported time is the service's, the ratio is the floor.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_floor.h"
#include "bench/counting_allocator.h"
#include "bench/host_sinks.h"
#include "com/com_object.h"
#include "com/com_ptr.h"
#include "platform/platform.h"
#include "service/local_file_list.h"
#include "store/rclist_manager.h"

namespace {

namespace fs = std::filesystem;
namespace com = velmora::com;
namespace platform = velmora::platform;
using velmora::CP2pLocalFileList;
using velmora::store::index_kind;
using velmora::store::rclist;
using velmora::store::rclist_item;
using velmora::store::rclist_manager;
using velmora::store::res_id;

constexpr std::size_t record_count = 100000;
constexpr double enum_ratio_max = 1.3;
constexpr double lookup_ratio_max = 1.5;
constexpr double index_ratio_max = 1.3;
constexpr double allocations_per_lookup_max = 0;
constexpr int index_ratio_runs = 5;  // judged by their median
constexpr std::size_t lookup_batch = 4096;
constexpr auto id_length = static_cast<std::uint32_t>(res_id::size);

using velmora::bench::clock_type;
using velmora::bench::id_of;
using velmora::bench::seconds_since;

using velmora::bench::quiet;

// Takes in every byte it is given, as a host's sink that copies the data
// does: the bytes of a path that the module handed on from the record itself
// are read here, and those of a copy were read by the module.
struct data_sink : quiet<IDataSink> {
  HRESULT STDMETHODCALLTYPE SetData(std::uint32_t length, const std::uint8_t* bytes) override {
    std::uint64_t sum = length;
    for (std::uint32_t i = 0; i < length; i += 8) sum += bytes[i];
    calls += sum;
    return S_OK;
  }
};
struct resource_sink : quiet<IP2pUploadResSink> {
  std::uint64_t reports = 0;
  HRESULT STDMETHODCALLTYPE OnResource(std::uint32_t, const std::uint8_t* secondary, std::uint32_t,
                                       const std::uint8_t*, std::uint64_t size, std::uint32_t,
                                       std::uint32_t, std::uint32_t, std::uint32_t length,
                                       const char*) override {
    calls += size + length + secondary[0];
    ++reports;
    return S_OK;
  }
};

// A list object over `record_count` records whose data files exist (empty,
// as recorded), in a store directory of its own.
class service_world {
 public:
  service_world() {
    root_ = fs::temp_directory_path() /
            ("velmora-bench-service-" + std::to_string(platform::process_id()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "system");
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "locks");
    seam_.system_directory = (root_ / "system").string();
    seam_.executable_path = (root_ / "host").string();
    seam_.mutex_name_suffix = "_bench_service_" + std::to_string(platform::process_id());
    seam_.mutex_directory = (root_ / "locks").string();
    platform::set_test_seam(&seam_);

    com::CComObject<CP2pLocalFileList>* object = nullptr;
    if (com::CComObject<CP2pLocalFileList>::CreateInstance(&object) != S_OK) return;
    object->QueryInterface(IID_IP2pLocalFileList, list_.put_void());
    object->QueryInterface(IID_IP2pUploadResProvider, provider_.put_void());
    object->LoadStore();
    rclist_manager* manager = rclist_manager::instance();
    for (std::uint32_t n = 0; n < record_count; ++n) {
      std::string path = (root_ / "data" / ("file-" + std::to_string(n) + "-")).string();
      path.resize(100, 'x');
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (f != nullptr) std::fclose(f);
      manager->add_item(0, id_of(n, 1), id_of(n, 2), 0, path);
      paths_.push_back(path);
    }
    // Lookups in an order that the list's own order does not predict.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < lookup_batch; ++i) {
      const auto n = static_cast<std::uint32_t>(random() % record_count);
      probes_.push_back({id_of(n, 1), id_of(n, 2), n});
    }
    list_->BeginUpdate();  // the lookups of the list service need an open update
  }
  ~service_world() {
    if (list_) list_->EndUpdate();
    list_.reset();
    provider_.reset();
    platform::set_test_seam(nullptr);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  service_world(const service_world&) = delete;
  service_world& operator=(const service_world&) = delete;

  bool ready() const { return list_ && provider_ && rclist_manager::instance() != nullptr; }
  IP2pLocalFileList* list() const { return list_.get(); }
  IP2pUploadResProvider* provider() const { return provider_.get(); }
  const std::vector<std::string>& paths() const { return paths_; }
  struct probe {
    res_id primary;
    res_id secondary;
    std::uint32_t record;
  };
  const std::vector<probe>& probes() const { return probes_; }

 private:
  fs::path root_;
  platform::test_seam seam_;
  com::CComPtr<IP2pLocalFileList> list_;
  com::CComPtr<IP2pUploadResProvider> provider_;
  std::vector<std::string> paths_;
  std::vector<probe> probes_;
};

service_world& world() {
  static service_world the_world;
  return the_world;
}

void BM_EnumResources_vs_stat(benchmark::State& state) {
  service_world& w = world();
  if (!w.ready()) {
    state.SkipWithError("no list object");
    return;
  }
  resource_sink sink;
  double service_seconds = 0;
  double stat_seconds = 0;
  std::uint64_t stat_sizes = 0;
  for (auto _ : state) {
    auto start = clock_type::now();
    w.provider()->EnumResources(&sink);
    const double service = seconds_since(start);
    start = clock_type::now();
    for (const std::string& path : w.paths()) {
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0) stat_sizes += static_cast<std::uint64_t>(st.st_size) + 1;
    }
    stat_seconds += seconds_since(start);
    service_seconds += service;
    state.SetIterationTime(service);
  }
  benchmark::DoNotOptimize(sink.calls);
  benchmark::DoNotOptimize(stat_sizes);
  const std::uint64_t expected = record_count * static_cast<std::uint64_t>(state.iterations());
  if (sink.reports != expected || stat_sizes != expected)
    state.SkipWithError("a file was not reported");
  state.SetItemsProcessed(static_cast<std::int64_t>(record_count) * state.iterations());
  velmora::bench::set_floor_value(state, "enum_vs_stat", service_seconds / stat_seconds,
                                  enum_ratio_max);
}
BENCHMARK(BM_EnumResources_vs_stat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

enum class lookup { primary, secondary, path };

// One batch of service lookups through the vtable.
void service_batch(service_world& w, lookup kind, data_sink& a, data_sink& b) {
  std::uint64_t size = 0;
  std::uint32_t status = 0;
  for (const auto& p : w.probes()) {
    switch (kind) {
      case lookup::primary:
        w.list()->QueryByPrimaryId(id_length, p.primary.data(), &a, &size, &b, &status);
        break;
      case lookup::secondary:
        w.list()->QueryBySecondaryId(id_length, p.secondary.data(), &a, &size, &b, &status);
        break;
      case lookup::path: {
        const std::string& path = w.paths()[p.record];
        w.list()->QueryByPath(&a, &b, &size, static_cast<std::uint32_t>(path.size()), path.c_str(),
                              &status);
        break;
      }
    }
  }
  benchmark::DoNotOptimize(size + status);
}

// The same batch straight on the manager.
void manager_batch(service_world& w, lookup kind) {
  const rclist_manager& manager = *rclist_manager::instance();
  std::uint64_t size = 0;
  std::uint8_t status = 0;
  res_id other;
  std::string path;
  std::uint64_t sum = 0;
  for (const auto& p : w.probes()) {
    switch (kind) {
      case lookup::primary:
        manager.query_by_primary_id(p.primary, size, other, status, path);
        break;
      case lookup::secondary:
        manager.query_by_secondary_id(p.secondary, size, other, status, path);
        break;
      case lookup::path: {
        rclist_item key;
        key.path = w.paths()[p.record];
        status = manager.find_item(key, index_kind::by_path);
        size = key.file_size;
        break;
      }
    }
    sum += size + status + other.bytes[0] + path.size();
  }
  benchmark::DoNotOptimize(sum);
}

void BM_lookup_service_vs_manager(benchmark::State& state) {
  service_world& w = world();
  if (!w.ready()) {
    state.SkipWithError("no list object");
    return;
  }
  const auto kind = static_cast<lookup>(state.range(0));
  data_sink a;
  data_sink b;
  double service_seconds = 0;
  double manager_seconds = 0;
  for (auto _ : state) {
    auto start = clock_type::now();
    service_batch(w, kind, a, b);
    const double service = seconds_since(start);
    start = clock_type::now();
    manager_batch(w, kind);
    manager_seconds += seconds_since(start);
    service_seconds += service;
    state.SetIterationTime(service);
  }
  benchmark::DoNotOptimize(a.calls + b.calls);
  if (a.calls == 0 || b.calls == 0) state.SkipWithError("a lookup found nothing");
  const double calls = static_cast<double>(lookup_batch) * static_cast<double>(state.iterations());
  state.counters["service_ns"] = service_seconds * 1e9 / calls;
  state.counters["manager_ns"] = manager_seconds * 1e9 / calls;
  velmora::bench::set_floor_value(state, "service_vs_manager", service_seconds / manager_seconds,
                                  lookup_ratio_max);
}
BENCHMARK(BM_lookup_service_vs_manager)
    ->ArgName("by_primary0_secondary1_path2")
    ->DenseRange(0, 2)
    ->UseManualTime();

// Beside the index: each lookup's key depends on the whole answer before it,
// what the sinks were given included (through a zero that the compiler cannot
// see), as for a caller that acts on one answer before it asks the next. So
// neither side overlaps the cache misses of consecutive lookups, which a bare
// loop over the index does and a call through a vtable with a lock in it
// cannot; both are measured one answer at a time. The same keys in the same
// order on both sides.
volatile std::uint64_t unseen_zero = 0;

// The service's lookups through its vtable, sinks included.
void service_chain(service_world& w, lookup kind, data_sink& a, data_sink& b) {
  const std::uint64_t zero = unseen_zero;
  IP2pLocalFileList* list = w.list();
  const auto& probes = w.probes();
  std::uint64_t size = 0;
  std::uint32_t status = 0;
  for (std::size_t i = 0; i < probes.size(); i += 1 + ((size + a.calls + b.calls) & zero)) {
    const auto& p = probes[i];
    switch (kind) {
      case lookup::primary:
        list->QueryByPrimaryId(20, p.primary.data(), &a, &size, &b, &status);
        break;
      case lookup::secondary:
        list->QueryBySecondaryId(20, p.secondary.data(), &a, &size, &b, &status);
        break;
      case lookup::path: {
        const std::string& path = w.paths()[p.record];
        list->QueryByPath(&a, &b, &size, static_cast<std::uint32_t>(path.size()), path.c_str(),
                          &status);
        break;
      }
    }
  }
  benchmark::DoNotOptimize(size + status);
}

// The index's own find for the same keys, then the sink calls that the
// service makes with what it found, through the sinks' vtables as well.
void index_chain(service_world& w, lookup kind, data_sink& a_sink, data_sink& b_sink) {
  const std::uint64_t zero = unseen_zero;
  IDataSink* a = &a_sink;
  IDataSink* b = &b_sink;
  const rclist& list = rclist_manager::instance()->records();
  const auto& probes = w.probes();
  std::uint64_t size = 0;
  std::uint32_t status = 0;
  for (std::size_t i = 0; i < probes.size();
       i += 1 + ((size + a_sink.calls + b_sink.calls) & zero)) {
    const auto& p = probes[i];
    rclist::const_iterator found;
    switch (kind) {
      case lookup::primary: found = list.find_by_primary_id(p.primary); break;
      case lookup::secondary: found = list.find_by_secondary_id(p.secondary); break;
      case lookup::path: found = list.find_by_path(w.paths()[p.record]); break;
    }
    if (found == list.end()) continue;
    const auto* path = reinterpret_cast<const std::uint8_t*>(found->path.c_str());
    const auto length = static_cast<std::uint32_t>(found->path.size());
    switch (kind) {
      case lookup::primary:
        a->SetData(20, found->secondary_id.data());
        b->SetData(length, path);
        break;
      case lookup::secondary:
        a->SetData(20, found->primary_id.data());
        b->SetData(length, path);
        break;
      case lookup::path:
        b->SetData(20, found->primary_id.data());
        a->SetData(20, found->secondary_id.data());
        break;
    }
    size = found->file_size;
    status = found->status;
  }
  benchmark::DoNotOptimize(size + status);
}

void BM_lookup_service_vs_index(benchmark::State& state) {
  service_world& w = world();
  if (!w.ready()) {
    state.SkipWithError("no list object");
    return;
  }
  const auto kind = static_cast<lookup>(state.range(0));
  data_sink a;
  data_sink b;
  double service_seconds = 0;
  double index_seconds = 0;
  std::int64_t allocations = 0;
  for (auto _ : state) {
    const std::int64_t before = velmora::bench::heap_allocations();
    auto start = clock_type::now();
    service_chain(w, kind, a, b);
    const double service = seconds_since(start);
    allocations += velmora::bench::heap_allocations() - before;
    start = clock_type::now();
    index_chain(w, kind, a, b);
    index_seconds += seconds_since(start);
    service_seconds += service;
    state.SetIterationTime(service);
  }
  benchmark::DoNotOptimize(a.calls + b.calls);
  if (a.calls == 0 || b.calls == 0) state.SkipWithError("a lookup found nothing");
  const double calls = static_cast<double>(lookup_batch) * static_cast<double>(state.iterations());
  state.counters["service_ns"] = service_seconds * 1e9 / calls;
  state.counters["index_ns"] = index_seconds * 1e9 / calls;
  velmora::bench::set_floor_value(state, "service_vs_index", service_seconds / index_seconds,
                                  index_ratio_max);
  velmora::bench::set_floor_value(state, "heap_blocks_per_lookup",
                                  static_cast<double>(allocations) / calls,
                                  allocations_per_lookup_max);
}
BENCHMARK(BM_lookup_service_vs_index)
    ->ArgName("by_primary0_secondary1_path2")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Repetitions(index_ratio_runs);

}  // namespace
