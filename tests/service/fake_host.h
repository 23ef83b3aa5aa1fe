// Host-side objects for the service tests: they record every call in a
// journal shared by all of them, count their references, and let a test set
// what each answers.
//
// Every fake starts with one reference, the test's own; after a call into
// the module, references() == 1 shows that every reference the module took
// was given back.
#ifndef VELMORA_TESTS_SERVICE_FAKE_HOST_H
#define VELMORA_TESTS_SERVICE_FAKE_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "com/com_types.h"
#include "velmora/velmora_host.h"

namespace velmora::service_test {

// The calls of one test, in the order they were made, as readable lines.
using journal = std::vector<std::string>;

// IUnknown of a fake that lives on the test's stack and is never deleted.
template <class Interface>
class counted : public Interface {
 public:
  explicit counted(journal& log) : log_(log) {}
  counted(const counted&) = delete;
  counted& operator=(const counted&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    if (releases_ != nullptr) releases_->push_back(release_name_);
    return --count_;
  }

  ULONG references() const { return count_; }
  // From now on each Release adds `name` to `releases`, so that tests can
  // tell the order in which the module gives references back.
  void record_releases(journal& releases, std::string name) {
    releases_ = &releases;
    release_name_ = std::move(name);
  }

 protected:
  void note(std::string line) { log_.push_back(std::move(line)); }
  journal& log_;

 private:
  ULONG count_ = 1;
  journal* releases_ = nullptr;
  std::string release_name_;
};

// Receives one identifier or text; records its name, the bytes and whether
// a zero byte followed them.
class data_sink final : public counted<IDataSink> {
 public:
  data_sink(journal& log, std::string name) : counted(log), name_(std::move(name)) {}

  HRESULT STDMETHODCALLTYPE SetData(std::uint32_t length, const std::uint8_t* bytes) override;

  int calls = 0;
  std::uint32_t length = 0;
  std::string bytes;
  bool non_null = false;
  bool zero_follows = false;

 private:
  std::string name_;
};

// One reported resource of the provider's enumeration.
struct resource_report {
  std::uint32_t secondary_id_length;
  std::string secondary_id;
  std::uint32_t primary_id_length;
  std::string primary_id;
  std::uint64_t file_size;
  std::uint32_t constant;
  std::uint32_t status_is_0;
  std::uint32_t status_is_1;
  std::uint32_t path_length;
  std::string path;
  bool zero_follows;  // after the path
  bool secondary_id_zero_follows;
  bool primary_id_zero_follows;
};

class upload_res_sink final : public counted<IP2pUploadResSink> {
 public:
  explicit upload_res_sink(journal& log) : counted(log) {}
  HRESULT STDMETHODCALLTYPE OnResource(std::uint32_t secondary_id_length,
                                       const std::uint8_t* secondary_id,
                                       std::uint32_t primary_id_length,
                                       const std::uint8_t* primary_id, std::uint64_t file_size,
                                       std::uint32_t constant, std::uint32_t status_is_0,
                                       std::uint32_t status_is_1, std::uint32_t path_length,
                                       const char* path) override;
  std::vector<resource_report> reports;
};

// The opened file: answers IOpenedFile and, unless told not to, IP2pUploadRes,
// both on one count.
class opened_file final : public counted<IOpenedFile>, public IP2pUploadRes {
 public:
  explicit opened_file(journal& log) : counted(log) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return counted::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return counted::Release(); }
  HRESULT STDMETHODCALLTYPE GetSize(std::uint64_t* size) override;

  IP2pUploadRes* as_upload_res() { return this; }

  std::uint64_t size = 0;
  bool answers_upload_res = true;
  // When it does not answer: what it leaves in the out-parameter (a host's
  // failed QueryInterface need not clear it).
  void* left_on_refusal = nullptr;
};

class file_service final : public counted<IFileService> {
 public:
  explicit file_service(journal& log) : counted(log) {}
  HRESULT STDMETHODCALLTYPE OpenFile(std::uint32_t path_length, const char* path,
                                     IOpenedFile** out) override;

  // What OpenFile gives: this result, and `file` (with a reference) if set.
  HRESULT open_result = S_OK;
  opened_file* file = nullptr;
  std::string opened_path;
  bool path_zero_follows = false;
};

class host final : public counted<IDownloadLibHost> {
 public:
  explicit host(journal& log) : counted(log) {}
  HRESULT STDMETHODCALLTYPE RegisterService(const GUID* service_id, IUnknown* service) override;
  HRESULT STDMETHODCALLTYPE RevokeService(const GUID* service_id) override;
  HRESULT STDMETHODCALLTYPE GetComponent(const IID* iid, void** out) override;
  HRESULT STDMETHODCALLTYPE QueryService(const GUID* service_id, void** out) override;

  // What GetComponent gives for IFileService (with a reference) if set.
  file_service* files = nullptr;
};

}  // namespace velmora::service_test

#endif  // VELMORA_TESTS_SERVICE_FAKE_HOST_H
