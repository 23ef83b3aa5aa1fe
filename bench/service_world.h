// A list object over a store of its own, for the benchmarks that run in
// both builds: `count` records with paths of about 100 bytes, recorded with
// the size that a missing file has, so that verification keeps them and the
// enumeration reports them without a data file to make. The store is written
// first and the list object loads it, as a host's does.
#ifndef VELMORA_BENCH_SERVICE_WORLD_H
#define VELMORA_BENCH_SERVICE_WORLD_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/bench_data.h"
#include "com/com_object.h"
#include "com/com_ptr.h"
#include "platform/platform.h"
#include "service/local_file_list.h"
#include "store/rclist.h"
#include "store/rclist_manager.h"
#include "store/store_save.h"

namespace velmora::bench {

class service_world {
 public:
  service_world(std::uint32_t count, const std::string& name) : count_(count) {
    namespace fs = std::filesystem;
    root_ = (fs::temp_directory_path() /
             ("velmora-bench-" + name + "-" + std::to_string(platform::process_id())))
                .string();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::create_directories(fs::path(root_) / "system");
    fs::create_directories(fs::path(root_) / "locks");
    seam_.system_directory = (fs::path(root_) / "system").string();
    seam_.executable_path = (fs::path(root_) / "host.exe").string();
    seam_.mutex_name_suffix = "_bench_" + name + "_" + std::to_string(platform::process_id());
    seam_.mutex_directory = (fs::path(root_) / "locks").string();
    platform::set_test_seam(&seam_);

    {
      store::rclist records;
      for (std::uint32_t n = 0; n < count; ++n) records.append(record(n));
      const store::rclist_manager placed;  // where the store lies
      store_path_ = placed.store_path();
      if (store::save_store(store_path_, records, store::save_options{}).outcome !=
          store::save_outcome::saved)
        return;
    }
    com::CComObject<CP2pLocalFileList>* object = nullptr;
    if (com::CComObject<CP2pLocalFileList>::CreateInstance(&object) != S_OK) return;
    object->QueryInterface(IID_IP2pLocalFileList, list_.put_void());
    object->QueryInterface(IID_IP2pUploadResProvider, provider_.put_void());
    object->LoadStore();
  }
  ~service_world() {
    list_.reset();
    provider_.reset();
    platform::set_test_seam(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  service_world(const service_world&) = delete;
  service_world& operator=(const service_world&) = delete;

  bool ready() const {
    return list_ && provider_ && store::rclist_manager::instance() != nullptr &&
           manager().records().size() == count_;
  }
  IP2pLocalFileList* list() const { return list_.get(); }
  IP2pUploadResProvider* provider() const { return provider_.get(); }
  store::rclist_manager& manager() const { return *store::rclist_manager::instance(); }
  std::uint32_t count() const { return count_; }

  // Record `n` of the store, its path ending in `version`.
  store::rclist_item record(std::uint32_t n, const std::string& version = "") const {
    store::rclist_item r;
    r.file_size = platform::no_file_size;
    r.primary_id = id_of(n, 1);
    r.secondary_id = id_of(n, 2);
    r.status = 0;
    r.path = root_ + platform::path_separator + "data" + platform::path_separator + "file-" +
             std::to_string(n) + "-" + version;
    r.path.resize(100, 'x');
    return r;
  }

  // Writes the store as another process would, without the module.
  bool write_store(const store::rclist& records) const {
    return store::save_store(store_path_, records, store::save_options{}).outcome ==
           store::save_outcome::saved;
  }

 private:
  std::uint32_t count_;
  std::string root_;
  std::string store_path_;
  platform::test_seam seam_;
  com::CComPtr<IP2pLocalFileList> list_;
  com::CComPtr<IP2pUploadResProvider> provider_;
};

}  // namespace velmora::bench

#endif  // VELMORA_BENCH_SERVICE_WORLD_H
