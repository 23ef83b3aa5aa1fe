// The list object under a free-threaded host ("ThreadingModel Both"): update
// brackets on several threads in each location, and beside them an
// enumerator, lookups, by-path edits and opens that run outside any bracket.
// The host objects here count with atomics, so several threads may call them.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/current_host.h"
#include "store/rclist_manager.h"
#include "tests/service/list_fixture.h"

namespace velmora::service_test {
namespace {

constexpr int editor_threads = 4;
constexpr int brackets_per_editor = 20;
constexpr int moved_records = 8;  // renamed back and forth outside brackets
constexpr std::uint32_t record_count = editor_threads * brackets_per_editor;

// Record n: identifiers and size derived from n, a data file named after it.
test_id primary_of(std::uint32_t n) { return make_id(static_cast<std::uint8_t>(2 * n)); }
test_id secondary_of(std::uint32_t n) { return make_id(static_cast<std::uint8_t>(2 * n + 1)); }
std::uint64_t size_of(std::uint32_t n) { return n % 5; }
std::uint32_t len(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }

// The n in a path ".../r<n>" or ".../r<n>.moved", or -1.
long number_in(const std::string& path) {
  const std::string::size_type at = path.rfind('r');
  if (at == std::string::npos) return -1;
  long n = -1;
  return std::sscanf(path.c_str() + at, "r%ld", &n) == 1 ? n : -1;
}

template <class Interface>
struct fixed_count : Interface {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Each report is checked against what record n must hold.
struct checking_resource_sink : fixed_count<IP2pUploadResSink> {
  HRESULT STDMETHODCALLTYPE OnResource(std::uint32_t secondary_length,
                                       const std::uint8_t* secondary, std::uint32_t primary_length,
                                       const std::uint8_t* primary, std::uint64_t file_size,
                                       std::uint32_t, std::uint32_t, std::uint32_t,
                                       std::uint32_t path_length, const char* path) override {
    const long n = number_in(std::string(path, path_length));
    if (n < 0 || secondary_length != 20 || primary_length != 20 ||
        std::string(reinterpret_cast<const char*>(primary), 20) !=
            primary_of(static_cast<std::uint32_t>(n)).text() ||
        std::string(reinterpret_cast<const char*>(secondary), 20) !=
            secondary_of(static_cast<std::uint32_t>(n)).text() ||
        file_size != size_of(static_cast<std::uint32_t>(n)) || path[path_length] != '\0')
      ++wrong;
    ++reports;
    return S_OK;
  }
  std::atomic<int> reports{0};
  std::atomic<int> wrong{0};
};

// Keeps one text; each thread has its own.
struct text_sink : fixed_count<IDataSink> {
  HRESULT STDMETHODCALLTYPE SetData(std::uint32_t length, const std::uint8_t* bytes) override {
    text.assign(reinterpret_cast<const char*>(bytes), length);
    return S_OK;
  }
  std::string text;
};

// Opens nothing on disk: every open succeeds with a file of the asked size.
struct opened : IOpenedFile, IP2pUploadRes {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IP2pUploadRes)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IP2pUploadRes*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--count); }
  HRESULT STDMETHODCALLTYPE GetSize(std::uint64_t* size) override {
    *size = size_value;
    return S_OK;
  }
  std::atomic<long> count{0};
  std::uint64_t size_value = 0;
};

struct files : fixed_count<IFileService> {
  HRESULT STDMETHODCALLTYPE OpenFile(std::uint32_t length, const char* path,
                                     IOpenedFile** out) override {
    const long n = number_in(std::string(path, length));
    if (n < 0 || n >= static_cast<long>(record_count)) return E_FAIL;
    file[n].size_value = size_of(static_cast<std::uint32_t>(n));
    file[n].AddRef();
    *out = &file[n];
    return S_OK;
  }
  opened file[record_count];
};

struct host_object : fixed_count<IDownloadLibHost> {
  HRESULT STDMETHODCALLTYPE RegisterService(const GUID*, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RevokeService(const GUID*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetComponent(const IID*, void** out) override {
    *out = static_cast<IFileService*>(&service);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryService(const GUID*, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  files service;
};

enum class location { system, executable };

class ListThreads : public ::testing::TestWithParam<location> {
 protected:
  ListThreads() {
    // A system store of a later format sends the manager to the executable's
    // directory, where the store has no named mutex.
    if (GetParam() == location::executable) {
      const std::string later_format("\0\0\x01\x01\0\0\0\0", 8);
      EXPECT_TRUE(test_support::write_file(
          test_support::join_path(seam_.system_directory(), "cid_store.dat"), later_format));
    }
    for (std::uint32_t n = 0; n < record_count + moved_records; ++n) {
      paths_.push_back(data_.file("r" + std::to_string(n)));
      const auto size = static_cast<std::size_t>(size_of(n));
      EXPECT_TRUE(test_support::write_file(paths_.back(), std::string(size, 'x')));
    }
    refs_ = make_list();
    current_host = com::CComPtr<IDownloadLibHost>(&host_);
  }
  ~ListThreads() override { current_host.reset(); }

  test_support::seam_scope seam_;
  test_support::temp_dir data_;
  std::vector<std::string> paths_;
  host_object host_;
  list_refs refs_;
};

TEST_P(ListThreads, BracketedEditorsWithAnEnumeratorLookupsRenamesAndOpensBeside) {
  IP2pLocalFileList* list = refs_.list.get();
  IP2pUploadResProvider* provider = refs_.provider.get();
  ASSERT_TRUE(list && provider);
  const store::rclist_manager& manager = *store::rclist_manager::instance();
  ASSERT_EQ(manager.uses_named_mutex(), GetParam() == location::system);

  // The records that one thread renames, listed (and saved) first.
  ASSERT_EQ(list->BeginUpdate(), S_OK);
  for (std::uint32_t n = record_count; n < record_count + moved_records; ++n)
    ASSERT_EQ(list->AddFile(20, primary_of(n).data(), 20, secondary_of(n).data(), size_of(n), 1,
                            paths_[n].c_str(), 0),
              S_OK);
  ASSERT_EQ(list->Save(), S_OK);
  ASSERT_EQ(list->EndUpdate(), S_OK);

  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> wrong{0};
  std::atomic<int> editors_left{editor_threads};
  auto editor = [&](int t) {
    text_sink other;
    text_sink path;
    for (int m = 0; m < brackets_per_editor; ++m) {
      const auto n = static_cast<std::uint32_t>(t * brackets_per_editor + m);
      if (list->BeginUpdate() != S_OK) ++wrong;
      if (inside.fetch_add(1) != 0) ++overlaps;
      if (list->AddFile(20, primary_of(n).data(), 20, secondary_of(n).data(), size_of(n), 1,
                        paths_[n].c_str(), 0) != S_OK)
        ++wrong;
      std::uint64_t size = 0;
      std::uint32_t status = 9;
      if (list->QueryByPrimaryId(20, primary_of(n).data(), &other, &size, &path, &status) != S_OK ||
          other.text != secondary_of(n).text() || path.text != paths_[n] || size != size_of(n) ||
          status != 0)
        ++wrong;
      if (m % 4 == 3 && list->Save() != S_OK) ++wrong;
      inside.fetch_sub(1);
      if (list->EndUpdate() != S_OK) ++wrong;
    }
    --editors_left;
  };
  checking_resource_sink resources;
  auto enumerator = [&] {
    while (editors_left.load() > 0) {
      if (provider->EnumResources(&resources) != S_OK) ++wrong;
    }
  };
  // Outside any bracket: a lookup gives the whole record or nothing; the
  // update check passes only while some thread has an update open.
  auto looker = [&] {
    text_sink first;
    text_sink second;
    std::uint32_t n = 0;
    while (editors_left.load() > 0) {
      n = (n + 7) % record_count;
      std::uint64_t size = 0;
      std::uint32_t status = 0;
      const HRESULT by_path = list->QueryByPath(&first, &second, &size, len(paths_[n]),
                                                paths_[n].c_str(), &status);
      if (by_path == S_OK && (second.text != primary_of(n).text() ||
                              first.text != secondary_of(n).text() || size != size_of(n)))
        ++wrong;
      if (by_path != S_OK && by_path != E_FAIL && by_path != E_ACCESSDENIED) ++wrong;
      IP2pUploadRes* res = nullptr;
      const HRESULT open = provider->OpenBySecondaryId(20, secondary_of(n).data(), 0, &res);
      if (open == S_OK) {
        res->Release();
      } else if (open != E_FAIL || res != nullptr) {
        ++wrong;
      }
    }
  };
  // RenamePath works without the mutex; each record ends where it started.
  auto renamer = [&] {
    int round = 0;
    while (editors_left.load() > 0 || round % 2 == 1) {
      for (std::uint32_t n = record_count; n < record_count + moved_records; ++n) {
        const std::string moved = paths_[n] + ".moved";
        const HRESULT renamed =
            round % 2 == 0
                ? list->RenamePath(len(paths_[n]), paths_[n].c_str(), len(moved), moved.c_str())
                : list->RenamePath(len(moved), moved.c_str(), len(paths_[n]), paths_[n].c_str());
        if (renamed != S_OK) ++wrong;
      }
      ++round;
    }
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < editor_threads; ++t) threads.emplace_back(editor, t);
  threads.emplace_back(enumerator);
  threads.emplace_back(looker);
  threads.emplace_back(renamer);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(overlaps.load(), 0) << "two brackets ran at once";
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(resources.wrong.load(), 0);
  EXPECT_GT(resources.reports.load(), 0) << "the enumerator saw nothing";
  for (const opened& file : host_.service.file) EXPECT_EQ(file.count.load(), 0);

  ASSERT_EQ(list->BeginUpdate(), S_OK);
  ASSERT_EQ(list->Save(), S_OK);
  text_sink other;
  text_sink path;
  for (std::uint32_t n = 0; n < record_count + moved_records; ++n) {
    SCOPED_TRACE(n);
    std::uint64_t size = 0;
    std::uint32_t status = 0;
    ASSERT_EQ(list->QueryBySecondaryId(20, secondary_of(n).data(), &other, &size, &path, &status),
              S_OK);
    EXPECT_EQ(path.text, paths_[n]);
  }
  ASSERT_EQ(list->EndUpdate(), S_OK);
  EXPECT_EQ(manager.records().size(), record_count + moved_records);
}

INSTANTIATE_TEST_SUITE_P(Locations, ListThreads,
                         ::testing::Values(location::system, location::executable),
                         [](const auto& test) {
                           return std::string(test.param == location::system ? "system"
                                                                             : "executable");
                         });

}  // namespace
}  // namespace velmora::service_test
