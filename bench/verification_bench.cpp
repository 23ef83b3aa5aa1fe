// The file check that a process remembers between passes (store/
// verification_cache.h) at 1M records with paths of about 100 bytes, each
// figure beside the floor that a check asking the disk cannot go below: one
// size query per record (stat natively, GetFileAttributesExA on Windows),
// timed in the same iterations:
//   the first lock after another manager's one-record save: the whole call,
//     reading the store, applying its difference to the list and the file
//     check                                                          (<= 0.1x)
//     and the check's part of it: that lock less a reload of the same
//     save without the check                                           (<= 0.1x)
//   the check's pass alone over the list, one file changed             (<= 0.1x)
//   EnumResources over files that did not change                       (<= 0.2x)
// Each after the process's first load and a second pass, from which on the
// cache watches and remembers. Without floors, what the layouts of the change
// watches cost: making the watches of D directories, and a drain with
// nothing to report.
//
// The data files (empty, as recorded; 1000 to a directory natively, 250 on
// Windows, where creating a name costs Wine a scan of its directory) are made
// once and kept in the temporary directory; the store is made anew each run.
#include <benchmark/benchmark.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_floor.h"
#include "bench/host_sinks.h"
#include "com/com_object.h"
#include "com/com_ptr.h"
#include "platform/change_watch.h"
#include "platform/platform.h"
#include "service/local_file_list.h"
#include "store/rclist_manager.h"
#include "store/verification_cache.h"

namespace {

namespace fs = std::filesystem;
namespace com = velmora::com;
namespace platform = velmora::platform;
using velmora::CP2pLocalFileList;
using velmora::bench::clock_type;
using velmora::bench::id_of;
using velmora::bench::seconds_since;
using velmora::store::rclist_manager;

// VELMORA_BENCH_RECORDS sets another count, for a quick look.
const std::uint32_t record_count = [] {
  const char* text = std::getenv("VELMORA_BENCH_RECORDS");
  return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 1000000u;
}();
#ifdef _WIN32
constexpr std::uint32_t files_per_directory = 250;
#else
constexpr std::uint32_t files_per_directory = 1000;
#endif
constexpr std::size_t path_length = 100;
constexpr double lock_ratio_max = 0.1;
constexpr double check_ratio_max = 0.1;
constexpr double enum_ratio_max = 0.2;
constexpr int ratio_runs = 3;
// Marks a complete set of data files; a new layout needs a new name.
const std::string data_set_name =
    "velmora-bench-verification-files-1-" + std::to_string(record_count);

// One size query of each path, as bare as the system offers it; gives how
// many found a file.
std::size_t query_sizes(const std::vector<std::string>& paths) {
  std::size_t found = 0;
  for (const std::string& path : paths) {
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    found += ::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
#else
    struct stat st {};
    found += ::stat(path.c_str(), &st) == 0;
#endif
  }
  return found;
}

bool make_empty_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

std::string data_path(const fs::path& root, std::uint32_t n) {
  std::string path =
      (root / ("d" + std::to_string(n / files_per_directory)) / ("file-" + std::to_string(n) + "-"))
          .string();
  path.resize(path_length, 'x');
  return path;
}

// The data files, a store listing them in the system location of the test
// seam, and a list object that loaded it (it owns the process's manager).
class world {
 public:
  world() {
    std::error_code ignored;
    const fs::path temporary = fs::temp_directory_path(ignored);
    data_ = temporary / data_set_name;
    root_ = temporary / ("velmora-bench-verification-" + std::to_string(platform::process_id()));
    fs::create_directories(root_ / "system", ignored);
    seam_.system_directory = (root_ / "system").string();
    seam_.executable_path = (root_ / "host").string();
    seam_.mutex_name_suffix = "_bench_verification_" + std::to_string(platform::process_id());
    fs::create_directories(root_ / "locks", ignored);
    seam_.mutex_directory = (root_ / "locks").string();
    platform::set_test_seam(&seam_);
    make_data_files();
    {
      rclist_manager writer;
      for (std::uint32_t n = 0; n < record_count; ++n)
        writer.add_item(0, id_of(n, 1), id_of(n, 2), 0, paths_[n]);
      writer.save();
    }
    com::CComObject<CP2pLocalFileList>* object = nullptr;
    if (com::CComObject<CP2pLocalFileList>::CreateInstance(&object) != S_OK) return;
    object->QueryInterface(IID_IP2pUploadResProvider, provider_.put_void());
    object->LoadStore();  // the first load asks about every file, as always
    // The second pass asks again, watching and remembering: what follows is
    // the steady state.
    velmora::bench::counting_resource_sink sink;
    provider_->EnumResources(&sink);
  }
  ~world() {
    provider_.reset();
    platform::set_test_seam(nullptr);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  world(const world&) = delete;
  world& operator=(const world&) = delete;

  const std::vector<std::string>& paths() const { return paths_; }
  // A file beside the first, to re-path its record to and back.
  const std::string& spare() const { return spare_; }
  IP2pUploadResProvider* provider() const { return provider_.get(); }
  rclist_manager* manager() const { return rclist_manager::instance(); }
  const platform::test_seam& seam() const { return seam_; }

 private:
  void make_data_files() {
    const fs::path complete = data_ / "complete";
    std::error_code error;
    const bool made = fs::exists(complete, error);
    for (std::uint32_t n = 0; n < record_count; ++n) {
      if (!made && n % files_per_directory == 0)
        fs::create_directories(data_ / ("d" + std::to_string(n / files_per_directory)), error);
      paths_.push_back(data_path(data_, n));
      if (!made) make_empty_file(paths_.back());
    }
    spare_ = (data_ / "d0" / "spare").string();
    if (!made) {
      make_empty_file(spare_);
      make_empty_file(complete.string());
    }
  }

  fs::path data_;
  fs::path root_;
  platform::test_seam seam_;
  std::vector<std::string> paths_;
  std::string spare_;
  com::CComPtr<IP2pUploadResProvider> provider_;
};

world& the_world() {
  static world w;
  return w;
}

// Another manager's one-record save: the first record's path goes to the
// spare file and back, every other time.
class other_process {
 public:
  explicit other_process(const world& w) : world_(w) { writer_.load_without_file_check(); }
  void save_one_record() {
    to_spare_ = !to_spare_;
    writer_.lock();
    writer_.set_path_by_primary_id(0, id_of(0, 1), {}, 0,
                                   to_spare_ ? world_.spare() : world_.paths().front());
    writer_.save();
    writer_.unlock();
  }

 private:
  const world& world_;
  rclist_manager writer_;
  bool to_spare_ = false;
};

void bm_first_lock_after_a_save(benchmark::State& state) {
  world& w = the_world();
  rclist_manager* subject = w.manager();
  if (subject == nullptr) return state.SkipWithError("no list object");
  other_process other(w);
  double locks = 0, reloads = 0, floor = 0;
  for (auto _ : state) {
    other.save_one_record();
    auto start = clock_type::now();
    subject->lock();
    subject->unlock();
    const double took = seconds_since(start);
    locks += took;
    state.SetIterationTime(took);
    if (subject->records().size() != w.paths().size()) state.SkipWithError("records were dropped");

    // The same reload without the check: reading the store and applying its
    // difference to the list.
    other.save_one_record();
    start = clock_type::now();
    subject->load_without_file_check();
    reloads += seconds_since(start);

    start = clock_type::now();
    benchmark::DoNotOptimize(query_sizes(w.paths()));
    floor += seconds_since(start);
  }
  const double n = static_cast<double>(state.iterations());
  velmora::bench::report_ratio(state, locks, floor, lock_ratio_max);
  state.counters["reload_us"] = reloads / n * 1e6;
  velmora::bench::set_floor_value(state, "check_ratio", (locks - reloads) / floor, check_ratio_max);
}

void bm_check_pass_one_file_changed(benchmark::State& state) {
  world& w = the_world();
  rclist_manager* subject = w.manager();
  if (subject == nullptr) return state.SkipWithError("no list object");
  // The records as the list holds them; nothing else changes it meanwhile.
  std::vector<const velmora::store::rclist_item*> snapshot;
  for (const velmora::store::rclist_item& record : subject->records()) snapshot.push_back(&record);
  velmora::store::verification_cache& files = subject->verified_files();
  const std::string changed = w.paths()[record_count / 2];
  double pass = 0, floor = 0;
  const std::uint64_t asked_before = files.counted().asked;
  for (auto _ : state) {
    make_empty_file(changed);  // truncated to its size again: a notification
    auto start = clock_type::now();
    files.refresh();
    std::size_t kept = 0;
    for (const velmora::store::rclist_item* record : snapshot)
      kept += files.file_size(record->path, record->file_size) == record->file_size;
    const double took = seconds_since(start);
    pass += took;
    state.SetIterationTime(took);
    if (kept != snapshot.size()) state.SkipWithError("records were dropped");

    start = clock_type::now();
    benchmark::DoNotOptimize(query_sizes(w.paths()));
    floor += seconds_since(start);
  }
  state.counters["asked_per_pass"] = static_cast<double>(files.counted().asked - asked_before) /
                                     static_cast<double>(state.iterations());
  velmora::bench::report_ratio(state, pass, floor, check_ratio_max);
}

void bm_enum_resources_unchanged(benchmark::State& state) {
  world& w = the_world();
  if (w.provider() == nullptr) return state.SkipWithError("no list object");
  velmora::bench::counting_resource_sink sink;
  w.provider()->EnumResources(&sink);  // what the lock above changed is asked once
  sink.reports = 0;
  double walks = 0, floor = 0;
  for (auto _ : state) {
    auto start = clock_type::now();
    w.provider()->EnumResources(&sink);
    const double took = seconds_since(start);
    walks += took;
    state.SetIterationTime(took);

    start = clock_type::now();
    benchmark::DoNotOptimize(query_sizes(w.paths()));
    floor += seconds_since(start);
  }
  if (sink.reports != w.paths().size() * static_cast<std::uint64_t>(state.iterations()))
    state.SkipWithError("a file was not reported");
  velmora::bench::report_ratio(state, walks, floor, enum_ratio_max);
}

// range(0): directories; range(1): 0 the layout that the system calls for,
// 1 one watch of the volume (Windows only; under Wine it misses changes in
// directories that were there before it, so it is shown, not used).
void bm_watch_layout(benchmark::State& state) {
  world& w = the_world();
  const auto count = static_cast<std::uint32_t>(state.range(0));
  platform::test_seam seam = w.seam();
  if (state.range(1) == 1) seam.change_watch_layout = platform::test_seam::watch_layout::per_volume;
  std::vector<std::string> keys, entries;
  for (std::uint32_t d = 0; d < count; ++d) {
    std::string buffer;
    entries.push_back(w.paths()[d * files_per_directory]);
    const std::string key(platform::change_watch::key_of(entries.back(), buffer));
    keys.push_back(key.substr(0, key.rfind(platform::change_watch::separator)));
  }
  struct ignoring final : platform::change_sink {
    void changed(std::string_view) override {}
    void lost(std::string_view) override {}
  } sink;
  double making = 0, draining = 0;
  std::size_t watches = 0;
  for (auto _ : state) {
    platform::set_test_seam(&seam);
    platform::change_watch watch;
    auto start = clock_type::now();
    for (std::size_t d = 0; d < keys.size(); ++d) watch.watch(keys[d], entries[d]);
    const double made = seconds_since(start);
    making += made;
    state.SetIterationTime(made);
    watches = watch.watch_count();
    start = clock_type::now();
    for (int i = 0; i < 100; ++i) watch.drain(sink);
    draining += seconds_since(start) / 100;
  }
  platform::set_test_seam(&w.seam());
  const double n = static_cast<double>(state.iterations());
  state.counters["us_per_directory"] = making / n / count * 1e6;
  state.counters["idle_drain_us"] = draining / n * 1e6;
  state.counters["system_watches"] = static_cast<double>(watches);
}

BENCHMARK(bm_first_lock_after_a_save)
    ->UseManualTime()
    ->Iterations(4)
    ->Repetitions(ratio_runs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_check_pass_one_file_changed)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(ratio_runs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_enum_resources_unchanged)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(ratio_runs)
    ->Unit(benchmark::kMillisecond);
#ifdef _WIN32
constexpr long layouts = 1;
#else
constexpr long layouts = 0;  // inotify watches no subtree
#endif
BENCHMARK(bm_watch_layout)
    ->ArgsProduct({{64, 512, 1000}, benchmark::CreateDenseRange(0, layouts, 1)})
    ->ArgNames({"directories", "volume"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
