// The Windows build (run under Wine) at 10k and 100k records, paths of about
// 100 bytes, every data file present with its recorded size, each operation
// beside the bare Win32 work that it cannot avoid:
//   the manager's load with verification  vs  one GetFileAttributesExA per record
//                                             plus one read of the store file     (<= 1.5x)
//   the provider's EnumResources          vs  one GetFileAttributesExA per record (<= 1.3x)
//   the manager's save of a dirty list    vs  the same bytes to a new file with
//                                             CreateFileA, WriteFile and
//                                             FlushFileBuffers, put over a file
//                                             beside the store, by one of:
//     replace  ReplaceFileA with a backup name, then the backup deleted: the
//              replace that the module makes, which keeps the target's access
//              list and attributes and goes through while others read it;
//              the floor                                                      (<= 1.3x)
//     move     MoveFileExA, write-through: the cheapest replace, shown beside
//              it without a floor, as the module cannot use it: it keeps none
//              of the target's access list and is refused while another
//              process reads the target.
// Both sides run in every iteration, alternately, so drifts of the machine hit
// them alike; the reported time is the module's, the ratio is the floor. Each
// ratio runs several times and is judged by its median.
//
// The data files (250 to a directory: creating a name costs Wine a scan of the
// directory) are made once and kept in the prefix's temporary directory for
// later runs; the stores are made anew for every run.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_floor.h"
#include "bench/host_sinks.h"
#include "com/com_object.h"
#include "com/com_ptr.h"
#include "platform/platform.h"
#include "service/local_file_list.h"
#include "store/rclist_manager.h"

namespace {

namespace com = velmora::com;
namespace platform = velmora::platform;
using velmora::CP2pLocalFileList;
using velmora::store::rclist_manager;

constexpr double load_ratio_max = 1.5;
constexpr double enum_ratio_max = 1.3;
constexpr double save_ratio_max = 1.3;
constexpr int ratio_runs = 5;
constexpr std::uint32_t largest_count = 100000;
constexpr std::uint32_t files_per_directory = 250;
constexpr std::size_t path_length = 100;
// Marks a complete set of data files; a new layout needs a new name.
constexpr char data_set_name[] = "velmora-bench-win32-files-1";

using velmora::bench::clock_type;
using velmora::bench::id_of;
using velmora::bench::report_ratio;
using velmora::bench::report_times;
using velmora::bench::run_alternating;
using velmora::bench::seconds_since;

std::string temporary_directory() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathA(MAX_PATH + 1, buffer);
  std::string directory(buffer, length);
  if (!directory.empty() && directory.back() == '\\') directory.pop_back();
  return directory;
}

bool make_empty_file(const std::string& path) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

// The paths of the largest store's data files, made unless a complete set is
// there; every smaller store lists the first of them.
const std::vector<std::string>& data_files() {
  static const std::vector<std::string> paths = [] {
    const std::string root = temporary_directory() + "\\" + data_set_name;
    const std::string complete = root + "\\complete";
    const bool made = ::GetFileAttributesA(complete.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!made) ::CreateDirectoryA(root.c_str(), nullptr);
    std::vector<std::string> list;
    for (std::uint32_t n = 0; n < largest_count; ++n) {
      const std::string directory = root + "\\d" + std::to_string(n / files_per_directory);
      if (!made && n % files_per_directory == 0) ::CreateDirectoryA(directory.c_str(), nullptr);
      std::string path = directory + "\\file-" + std::to_string(n) + "-";
      path.resize(path_length, 'x');
      if (!made) make_empty_file(path);
      list.push_back(std::move(path));
    }
    if (!made) make_empty_file(complete);
    return list;
  }();
  return paths;
}

// A store of `count` records over the first data files, in a directory of its
// own that the test seam makes the system location.
class store_world {
 public:
  explicit store_world(std::uint32_t count)
      : root_(temporary_directory() + "\\velmora-bench-win32-" +
              std::to_string(platform::process_id()) + "-" + std::to_string(count)),
        paths_(data_files().begin(), data_files().begin() + static_cast<std::ptrdiff_t>(count)) {
    ::CreateDirectoryA(root_.c_str(), nullptr);
    ::CreateDirectoryA((root_ + "\\system").c_str(), nullptr);
    seam_.system_directory = root_ + "\\system";
    seam_.executable_path = root_ + "\\host.exe";
    seam_.mutex_name_suffix = "_bench_win32_" + std::to_string(platform::process_id()) + "_" +
                              std::to_string(count);
    install();
    rclist_manager writer;
    for (std::uint32_t n = 0; n < count; ++n) {
      writer.add_item(0, id_of(n, 1), id_of(n, 2), 0, paths_[n]);
    }
    writer.save();
    store_path_ = writer.store_path();
  }
  ~store_world() {
    platform::set_test_seam(nullptr);
    for (const char* name : {"\\system\\cid_store.dat", "\\system\\baseline.dat",
                             "\\system\\baseline.tmp"}) {
      ::DeleteFileA((root_ + name).c_str());
    }
    ::RemoveDirectoryA((root_ + "\\system").c_str());
    ::RemoveDirectoryA(root_.c_str());
  }
  store_world(const store_world&) = delete;
  store_world& operator=(const store_world&) = delete;

  void install() { platform::set_test_seam(&seam_); }
  const std::vector<std::string>& paths() const { return paths_; }
  const std::string& store_path() const { return store_path_; }
  std::string beside_store(const std::string& name) const { return root_ + "\\system\\" + name; }

 private:
  std::string root_;
  std::vector<std::string> paths_;
  platform::test_seam seam_;
  std::string store_path_;
};

store_world& world(std::uint32_t count) {
  static std::map<std::uint32_t, std::unique_ptr<store_world>> worlds;
  std::unique_ptr<store_world>& w = worlds[count];
  if (!w) w = std::make_unique<store_world>(count);
  w->install();
  return *w;
}

// The floors' Win32 work.

// One attribute query per path; gives how many found a file.
std::size_t query_attributes(const std::vector<std::string>& paths) {
  std::size_t found = 0;
  for (const std::string& path : paths) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) ++found;
  }
  return found;
}

// The whole file into `buffer`; gives the number of bytes read.
std::size_t read_whole_file(const std::string& path, std::vector<char>& buffer) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  std::size_t done = 0;
  DWORD got = 0;
  while (done < buffer.size() &&
         ::ReadFile(file, buffer.data() + done, static_cast<DWORD>(buffer.size() - done), &got,
                    nullptr) &&
         got > 0) {
    done += got;
  }
  ::CloseHandle(file);
  return done;
}

enum class floor_replace { move = 0, replace = 1 };

// `bytes` to a new file, committed to the disk, then put over `target`.
bool write_crash_safely(const std::string& temporary, const std::string& target,
                        const std::vector<char>& bytes, floor_replace how) {
  HANDLE file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              nullptr) &&
                  written == bytes.size() && ::FlushFileBuffers(file);
  ::CloseHandle(file);
  if (!ok) return false;
  if (how == floor_replace::move)
    return ::MoveFileExA(temporary.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  const std::string backup = temporary + ".old";
  if (!::ReplaceFileA(target.c_str(), temporary.c_str(), backup.c_str(), 0, nullptr, nullptr))
    return false;
  ::DeleteFileA(backup.c_str());
  return true;
}

std::vector<char> file_bytes(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return {};
  std::vector<char> bytes(data.nFileSizeLow);
  bytes.resize(read_whole_file(path, bytes));
  return bytes;
}

std::uint32_t count_of(const benchmark::State& state) {
  return static_cast<std::uint32_t>(state.range(0));
}

void bm_load_verified(benchmark::State& state) {
  store_world& w = world(count_of(state));
  std::vector<char> buffer(file_bytes(w.store_path()).size());
  double subject = 0, baseline = 0;
  const auto load = [&] {
    rclist_manager manager;
    const auto start = clock_type::now();
    manager.load();
    const double took = seconds_since(start);
    if (manager.records().size() != w.paths().size()) state.SkipWithError("records were dropped");
    subject += took;
    state.SetIterationTime(took);
  };
  const auto floor = [&] {
    const auto start = clock_type::now();
    const std::size_t found = query_attributes(w.paths());
    const std::size_t read = read_whole_file(w.store_path(), buffer);
    baseline += seconds_since(start);
    if (found != w.paths().size() || read != buffer.size()) state.SkipWithError("a file is missing");
  };
  run_alternating(state, load, floor);
  report_ratio(state, subject, baseline, load_ratio_max);
}

// The provider's walk, which sends every present file to the sink.
using resource_sink = velmora::bench::counting_resource_sink;

// One list object at a time: it owns the process-wide store manager.
class provider_world {
 public:
  explicit provider_world(store_world& w) {
    w.install();
    com::CComObject<CP2pLocalFileList>* object = nullptr;
    if (com::CComObject<CP2pLocalFileList>::CreateInstance(&object) != S_OK) return;
    object->QueryInterface(IID_IP2pUploadResProvider, provider_.put_void());
    object->LoadStore();
  }
  IP2pUploadResProvider* provider() const { return provider_.get(); }

 private:
  com::CComPtr<IP2pUploadResProvider> provider_;
};

IP2pUploadResProvider* provider_for(std::uint32_t count) {
  static std::uint32_t current_count = 0;
  static std::unique_ptr<provider_world> current;
  if (current_count != count) {
    current.reset();
    current = std::make_unique<provider_world>(world(count));
    current_count = count;
  }
  return current->provider();
}

void bm_enum_resources(benchmark::State& state) {
  store_world& w = world(count_of(state));
  IP2pUploadResProvider* provider = provider_for(count_of(state));
  if (provider == nullptr) {
    state.SkipWithError("no list object");
    return;
  }
  resource_sink sink;
  double subject = 0, baseline = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    auto start = clock_type::now();
    provider->EnumResources(&sink);
    const double took = seconds_since(start);
    subject += took;
    state.SetIterationTime(took);

    start = clock_type::now();
    found += query_attributes(w.paths());
    baseline += seconds_since(start);
  }
  const std::uint64_t expected = w.paths().size() * static_cast<std::uint64_t>(state.iterations());
  if (sink.reports != expected || found != expected) state.SkipWithError("a file was not reported");
  report_ratio(state, subject, baseline, enum_ratio_max);
}

void bm_save_dirty(benchmark::State& state) {
  store_world& w = world(count_of(state));
  rclist_manager manager;
  manager.load_without_file_check();
  const std::string first = w.paths().front();
  const std::string other = first.substr(0, first.size() - 1) + 'y';
  // The floor writes the bytes of the store as the manager saved it, with
  // the first path changed as every save below changes it.
  manager.set_path_by_primary_id(0, id_of(0, 1), {}, 0, other);
  manager.save();
  const std::vector<char> image = file_bytes(w.store_path());
  const std::string target = w.beside_store("baseline.dat");
  const std::string temporary = w.beside_store("baseline.tmp");
  double subject = 0, baseline = 0;
  bool to_first = false;
  const auto save = [&] {
    to_first = !to_first;
    manager.set_path_by_primary_id(0, id_of(0, 1), {}, 0, to_first ? first : other);
    const auto start = clock_type::now();
    manager.save();
    const double took = seconds_since(start);
    if (manager.dirty()) state.SkipWithError("the save failed");
    subject += took;
    state.SetIterationTime(took);
  };
  const auto how = static_cast<floor_replace>(state.range(1));
  // A target for the first replace to find.
  if (!write_crash_safely(temporary, target, image, floor_replace::move))
    state.SkipWithError("the floor's first write failed");
  const auto floor = [&] {
    const auto start = clock_type::now();
    const bool written = write_crash_safely(temporary, target, image, how);
    baseline += seconds_since(start);
    if (!written) state.SkipWithError("the floor's write failed");
  };
  run_alternating(state, save, floor);
  // Put the store back as the other benchmarks expect it.
  manager.set_path_by_primary_id(0, id_of(0, 1), {}, 0, first);
  manager.save();
  if (how == floor_replace::replace) {
    report_ratio(state, subject, baseline, save_ratio_max);
  } else {
    state.counters["ratio"] = report_times(state, subject, baseline);
  }
}

void both_sizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(largest_count); }

BENCHMARK(bm_load_verified)
    ->Apply(both_sizes)
    ->UseManualTime()
    ->Repetitions(ratio_runs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_enum_resources)
    ->Apply(both_sizes)
    ->UseManualTime()
    ->Repetitions(ratio_runs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_save_dirty)
    ->ArgsProduct({{10000, largest_count},
                   {static_cast<int>(floor_replace::move), static_cast<int>(floor_replace::replace)}})
    ->ArgNames({"records", "floor_replace"})
    ->UseManualTime()
    ->Repetitions(ratio_runs)
    ->Unit(benchmark::kMillisecond);

}  // namespace
