// A small host in C++ over the installed SDK: loads the module, attaches a
// plug-in to a host object written as C++ classes, opens and closes one
// update through the list service that the module registered, detaches and
// checks that the module can go.
//   cxx_host MODULE
#define VELMORA_DEFINE_GUIDS
#include <velmora/velmora_host.h>

#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace {

// The host object and its registry in one class: the module reaches the
// registry through QueryService, and the list service comes to
// RegisterService.
class host : public IDownloadLibHost, public IP2pUploadResRegistry {
 public:
  host() : references_(1), list_(0), provider_(0) {}

  // IUnknown, for both interfaces.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = 0;
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *out = static_cast<IDownloadLibHost*>(this);
    } else if (IsEqualGUID(iid, IID_IP2pUploadResRegistry)) {
      *out = static_cast<IP2pUploadResRegistry*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

  HRESULT STDMETHODCALLTYPE RegisterService(const GUID* id, IUnknown* service) override {
    if (!IsEqualGUID(*id, SID_IP2pLocalFileList) || list_ != 0) return E_INVALIDARG;
    return service->QueryInterface(IID_IP2pLocalFileList, reinterpret_cast<void**>(&list_));
  }
  HRESULT STDMETHODCALLTYPE RevokeService(const GUID* id) override {
    if (!IsEqualGUID(*id, SID_IP2pLocalFileList) || list_ == 0) return E_INVALIDARG;
    list_->Release();
    list_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetComponent(const IID*, void** out) override {
    *out = 0;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE QueryService(const GUID* id, void** out) override {
    *out = 0;
    if (!IsEqualGUID(*id, SID_IP2pUploadResRegistry)) return E_NOINTERFACE;
    return QueryInterface(IID_IP2pUploadResRegistry, out);
  }

  HRESULT STDMETHODCALLTYPE AddProvider(IP2pUploadResProvider* provider) override {
    provider->AddRef();
    provider_ = provider;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveProvider(IP2pUploadResProvider* provider) override {
    if (provider != provider_) return E_INVALIDARG;
    provider_->Release();
    provider_ = 0;
    return S_OK;
  }

  IP2pLocalFileList* list() const { return list_; }
  IP2pUploadResProvider* provider() const { return provider_; }
  ULONG references() const { return references_; }

 private:
  ULONG references_;
  IP2pLocalFileList* list_;
  IP2pUploadResProvider* provider_;
};

bool check(const char* step, bool ok) {
  std::printf("%-16s %s\n", step, ok ? "ok" : "FAILED");
  return ok;
}

template <class Function, class Address>
Function as_function(Address address) {
  Function function = 0;
  std::memcpy(&function, &address, sizeof function);
  return function;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cxx_host MODULE\n");
    return 2;
  }
#ifdef _WIN32
  HMODULE module = LoadLibraryA(argv[1]);
  if (!check("load", module != 0)) return 1;
  velmora_DllGetClassObject_fn get_class_object =
      as_function<velmora_DllGetClassObject_fn>(GetProcAddress(module, "DllGetClassObject"));
  velmora_DllCanUnloadNow_fn can_unload_now =
      as_function<velmora_DllCanUnloadNow_fn>(GetProcAddress(module, "DllCanUnloadNow"));
#else
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!check("load", module != 0)) return 1;
  velmora_DllGetClassObject_fn get_class_object =
      as_function<velmora_DllGetClassObject_fn>(dlsym(module, "DllGetClassObject"));
  velmora_DllCanUnloadNow_fn can_unload_now =
      as_function<velmora_DllCanUnloadNow_fn>(dlsym(module, "DllCanUnloadNow"));
#endif
  if (!check("exports", get_class_object != 0 && can_unload_now != 0)) return 1;

  IClassFactory* factory = 0;
  IDownloadLibPlugin* plugin = 0;
  if (!check("class factory", get_class_object(CLSID_DownloadLibPlugin, IID_IClassFactory,
                                               reinterpret_cast<void**>(&factory)) == S_OK)) {
    return 1;
  }
  const HRESULT made =
      factory->CreateInstance(0, IID_IDownloadLibPlugin, reinterpret_cast<void**>(&plugin));
  factory->Release();
  if (!check("plug-in", made == S_OK && plugin->GetFlag() == 1)) return 1;

  host the_host;
  bool ok = check("attach", plugin->Attach(&the_host) == S_OK && the_host.list() != 0 &&
                                the_host.provider() != 0);
  if (ok) {
    IP2pLocalFileList* list = the_host.list();
    ok = check("update", list->BeginUpdate() == S_OK && list->Save() == S_OK &&
                             list->EndUpdate() == S_OK && list->Save() == E_ACCESSDENIED);
  }
  ok = check("detach",
             plugin->Detach() == S_OK && the_host.list() == 0 && the_host.provider() == 0) &&
       ok;
  plugin->Release();
  ok = check("unload", can_unload_now() == S_OK && the_host.references() == 1) && ok;
#ifdef _WIN32
  FreeLibrary(module);
#else
  dlclose(module);
#endif
  std::printf("cxx_host: %s\n", ok ? "all steps passed" : "FAILED");
  return ok ? 0 : 1;
}
