// A stand-in module whose list service refuses BeginUpdate, as the real one
// does when it has no store or the reload runs out of memory. Every other
// method of the list says on standard error that it was called: a host that
// goes on after a refused BeginUpdate shows there. Built over the SDK's
// header alone, as a third party's module would be.
#define VELMORA_DEFINE_GUIDS
#include <velmora/velmora_host.h>

#include <cstdio>

#ifdef _WIN32
#define REFUSING_EXPORT
#else
#define REFUSING_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// The objects live as long as the module; their counts change nothing.
template <class Interface>
struct static_object : Interface {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, own_iid())) return E_NOINTERFACE;
    *out = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  virtual const IID& own_iid() const = 0;
};

HRESULT called(const char* method) {
  std::fprintf(stderr, "refusing module: %s called after a refused BeginUpdate\n", method);
  return E_UNEXPECTED;
}

struct refusing_list : static_object<IP2pLocalFileList> {
  const IID& own_iid() const override { return IID_IP2pLocalFileList; }
  HRESULT STDMETHODCALLTYPE BeginUpdate() override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE EndUpdate() override { return called("EndUpdate"); }
  HRESULT STDMETHODCALLTYPE AddFile(uint32_t, const uint8_t*, uint32_t, const uint8_t*, uint64_t,
                                    uint32_t, const char*, uint32_t) override {
    return called("AddFile");
  }
  HRESULT STDMETHODCALLTYPE RemoveByPath(uint32_t, const char*) override {
    return called("RemoveByPath");
  }
  HRESULT STDMETHODCALLTYPE RemoveByPrimaryId(uint32_t, const uint8_t*) override {
    return called("RemoveByPrimaryId");
  }
  HRESULT STDMETHODCALLTYPE RemoveBySecondaryId(uint32_t, const uint8_t*) override {
    return called("RemoveBySecondaryId");
  }
  HRESULT STDMETHODCALLTYPE RenamePath(uint32_t, const char*, uint32_t, const char*) override {
    return called("RenamePath");
  }
  HRESULT STDMETHODCALLTYPE SetPathByPrimaryId(uint32_t, const uint8_t*, uint32_t, const uint8_t*,
                                               uint64_t, uint32_t, const char*, uint32_t) override {
    return called("SetPathByPrimaryId");
  }
  HRESULT STDMETHODCALLTYPE SetPathBySecondaryId(uint32_t, const uint8_t*, uint32_t, const uint8_t*,
                                                 uint64_t, uint32_t, const char*,
                                                 uint32_t) override {
    return called("SetPathBySecondaryId");
  }
  HRESULT STDMETHODCALLTYPE QueryByPrimaryId(uint32_t, const uint8_t*, IDataSink*, uint64_t*,
                                             IDataSink*, uint32_t*) override {
    return called("QueryByPrimaryId");
  }
  HRESULT STDMETHODCALLTYPE QueryBySecondaryId(uint32_t, const uint8_t*, IDataSink*, uint64_t*,
                                               IDataSink*, uint32_t*) override {
    return called("QueryBySecondaryId");
  }
  HRESULT STDMETHODCALLTYPE QueryByPath(IDataSink*, IDataSink*, uint64_t*, uint32_t, const char*,
                                        uint32_t*) override {
    return called("QueryByPath");
  }
  HRESULT STDMETHODCALLTYPE Save() override { return called("Save"); }
};

struct empty_provider : static_object<IP2pUploadResProvider> {
  const IID& own_iid() const override { return IID_IP2pUploadResProvider; }
  HRESULT STDMETHODCALLTYPE EnumResources(IP2pUploadResSink*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OpenBySecondaryId(uint32_t, const uint8_t*, uint64_t,
                                              IP2pUploadRes** out) override {
    *out = nullptr;
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE OpenByPrimaryId(uint32_t, const uint8_t*, uint64_t,
                                            IP2pUploadRes** out) override {
    *out = nullptr;
    return E_FAIL;
  }
};

refusing_list the_list;
empty_provider the_provider;
IDownloadLibHost* attached_host = nullptr;

struct plugin : static_object<IDownloadLibPlugin> {
  const IID& own_iid() const override { return IID_IDownloadLibPlugin; }
  HRESULT STDMETHODCALLTYPE GetValue(uint32_t* value) override {
    *value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Attach(IDownloadLibHost* host) override {
    attached_host = host;
    host->RegisterService(&SID_IP2pLocalFileList, &the_list);
    IP2pUploadResRegistry* registry = nullptr;
    host->QueryService(&SID_IP2pUploadResRegistry, reinterpret_cast<void**>(&registry));
    if (registry != nullptr) {
      registry->AddProvider(&the_provider);
      registry->Release();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Detach() override {
    if (attached_host == nullptr) return S_OK;
    IP2pUploadResRegistry* registry = nullptr;
    attached_host->QueryService(&SID_IP2pUploadResRegistry, reinterpret_cast<void**>(&registry));
    if (registry != nullptr) {
      registry->RemoveProvider(&the_provider);
      registry->Release();
    }
    attached_host->RevokeService(&SID_IP2pLocalFileList);
    attached_host = nullptr;
    return S_OK;
  }
  uint32_t STDMETHODCALLTYPE GetFlag() override { return 1; }
} the_plugin;

struct factory : static_object<IClassFactory> {
  const IID& own_iid() const override { return IID_IClassFactory; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID iid, void** out) override {
    return the_plugin.QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(velmora_bool) override { return S_OK; }
} the_factory;

}  // namespace

extern "C" {

REFUSING_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                            void** out) {
  *out = nullptr;
  if (!IsEqualGUID(clsid, CLSID_DownloadLibPlugin)) return CLASS_E_CLASSNOTAVAILABLE;
  return the_factory.QueryInterface(iid, out);
}

REFUSING_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_OK; }

}  // extern "C"
