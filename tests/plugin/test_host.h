// A host object for the plug-in's tests: it records every call that the
// plug-in makes, keeps what it is given the way a real host does, and can
// leave out its upload registry.
#ifndef VELMORA_TESTS_PLUGIN_TEST_HOST_H
#define VELMORA_TESTS_PLUGIN_TEST_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "com/object_root.h"
#include "velmora/velmora_host.h"

namespace velmora::plugin_test {

// Keeps each provider it is given until it is removed; counts both.
class CTestRegistry : public IP2pUploadResRegistry,
                      public com::CComObjectRootEx<com::CComMultiThreadModel> {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<CTestRegistry, IP2pUploadResRegistry>(IID_IUnknown),
      com::interface_of<CTestRegistry, IP2pUploadResRegistry>(IID_IP2pUploadResRegistry),
  };

  HRESULT STDMETHODCALLTYPE AddProvider(IP2pUploadResProvider* provider) override;
  HRESULT STDMETHODCALLTYPE RemoveProvider(IP2pUploadResProvider* provider) override;

  unsigned added = 0;
  unsigned removed = 0;
  std::vector<IP2pUploadResProvider*> removed_pointers;
  std::vector<com::CComPtr<IP2pUploadResProvider>> providers;

 protected:
  virtual ~CTestRegistry() = default;
};

class CTestHost : public IDownloadLibHost, public com::CComObjectRootEx<com::CComMultiThreadModel> {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<CTestHost, IDownloadLibHost>(IID_IUnknown),
  };

  HRESULT STDMETHODCALLTYPE RegisterService(const GUID* service_id, IUnknown* service) override;
  HRESULT STDMETHODCALLTYPE RevokeService(const GUID* service_id) override;
  HRESULT STDMETHODCALLTYPE GetComponent(const IID* iid, void** out) override;
  HRESULT STDMETHODCALLTYPE QueryService(const GUID* service_id, void** out) override;

  // The list service that the plug-in registered and the host still keeps.
  com::CComPtr<IP2pLocalFileList> list_service() const;
  // Lets go of everything the plug-in gave.
  void drop_everything() noexcept;

  // When false, QueryService yields no registry.
  bool offer_registry = true;
  com::CComPtr<com::CComObject<CTestRegistry>> registry;

  std::vector<GUID> registered;  // service ids, in call order
  std::vector<GUID> revoked;
  unsigned service_queries = 0;
  unsigned component_requests = 0;
  struct kept_service {
    GUID id;
    com::CComPtr<IUnknown> service;
  };
  std::vector<kept_service> services;

  // Every call on the host, in order.
  unsigned calls() const noexcept {
    return static_cast<unsigned>(registered.size() + revoked.size()) + service_queries +
           component_requests;
  }

 protected:
  virtual ~CTestHost() = default;
};

// Keeps the bytes of its last SetData call.
class CTestSink : public IDataSink, public com::CComObjectRootEx<com::CComMultiThreadModel> {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<CTestSink, IDataSink>(IID_IUnknown),
  };
  HRESULT STDMETHODCALLTYPE SetData(std::uint32_t length, const std::uint8_t* bytes) override {
    data.assign(reinterpret_cast<const char*>(bytes), length);
    ++calls;
    return S_OK;
  }
  std::string data;
  unsigned calls = 0;

 protected:
  virtual ~CTestSink() = default;
};

// Keeps the path of each resource of the enumerations it is given.
class CTestResourceSink : public IP2pUploadResSink,
                          public com::CComObjectRootEx<com::CComMultiThreadModel> {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<CTestResourceSink, IP2pUploadResSink>(IID_IUnknown),
  };
  HRESULT STDMETHODCALLTYPE OnResource(std::uint32_t, const std::uint8_t*, std::uint32_t,
                                       const std::uint8_t*, std::uint64_t, std::uint32_t,
                                       std::uint32_t, std::uint32_t, std::uint32_t path_length,
                                       const char* path) override {
    paths.emplace_back(path, path_length);
    return S_OK;
  }
  std::vector<std::string> paths;

 protected:
  virtual ~CTestResourceSink() = default;
};

com::CComPtr<com::CComObject<CTestSink>> make_test_sink();
com::CComPtr<com::CComObject<CTestResourceSink>> make_test_resource_sink();

// A new host with its registry; its count is 1, held by the result.
com::CComPtr<com::CComObject<CTestHost>> make_test_host();

// An object that answers IUnknown only, for events whose object is no registry.
com::CComPtr<IUnknown> make_plain_object();

}  // namespace velmora::plugin_test

#endif  // VELMORA_TESTS_PLUGIN_TEST_HOST_H
