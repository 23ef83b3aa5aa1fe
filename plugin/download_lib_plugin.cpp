#include "plugin/download_lib_plugin.h"

#include "service/current_host.h"

namespace velmora::plugin {

CDownloadLibPlugin::~CDownloadLibPlugin() = default;  // members go provider first

HRESULT CDownloadLibPlugin::create_list_object(list_object** out) noexcept {
  return list_object::CreateInstance(out);
}

HRESULT STDMETHODCALLTYPE CDownloadLibPlugin::GetValue(uint32_t* value) {
  if (value == nullptr) return E_POINTER;
  *value = 0;
  return S_OK;
}

uint32_t STDMETHODCALLTYPE CDownloadLibPlugin::GetFlag() { return 1; }

HRESULT STDMETHODCALLTYPE CDownloadLibPlugin::Attach(IDownloadLibHost* host) {
  if (host == nullptr) return E_INVALIDARG;
  // One list object, and so one store manager, at a time: the old one goes
  // (and is withdrawn from the host) before the new one is made.
  if (attached()) Detach();

  com::CComPtr<IDownloadLibHost> previous_host = current_host;
  current_host = com::CComPtr<IDownloadLibHost>(host);

  list_object* object = nullptr;
  const HRESULT created = create_list_object(&object);
  if (FAILED(created) || object == nullptr) {
    current_host = previous_host;
    return FAILED(created) ? created : E_OUTOFMEMORY;
  }
  // Loaded before either interface is published, without the store's mutex.
  // LoadStore throws nothing: a load that runs out of memory leaves it empty.
  object->LoadStore();
  object->QueryInterface(IID_IP2pLocalFileList, local_file_list.put_void());
  object->QueryInterface(IID_IP2pUploadResProvider, upload_provider.put_void());

  host->RegisterService(&SID_IP2pLocalFileList, local_file_list.get());

  com::CComPtr<IP2pUploadResRegistry> registry;
  host->QueryService(&SID_IP2pUploadResRegistry, registry.put_void());
  if (registry) registry->AddProvider(upload_provider.get());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDownloadLibPlugin::Detach() {
  if (!attached()) return S_OK;

  // Another object's Attach or Detach may have emptied the process-wide host.
  com::CComPtr<IP2pUploadResRegistry> registry;
  if (current_host) {
    current_host->QueryService(&SID_IP2pUploadResRegistry, registry.put_void());
    if (registry) registry->RemoveProvider(upload_provider.get());
    current_host->RevokeService(&SID_IP2pLocalFileList);
  }
  local_file_list.reset();
  upload_provider.reset();
  current_host.reset();
  registry.reset();
  return S_OK;
}

com::CComPtr<IP2pUploadResRegistry> CDownloadLibPlugin::registry_of(const GUID* service_id,
                                                                    IUnknown* object) {
  com::CComPtr<IP2pUploadResRegistry> registry;
  if (service_id == nullptr || !IsEqualGUID(*service_id, SID_IP2pUploadResRegistry)) return registry;
  if (object != nullptr) object->QueryInterface(IID_IP2pUploadResRegistry, registry.put_void());
  return registry;
}

HRESULT STDMETHODCALLTYPE CDownloadLibPlugin::OnServiceRegistered(const GUID* service_id,
                                                                 IUnknown* object) {
  // A detached object has no provider to hand over.
  if (!upload_provider) return S_OK;
  if (auto registry = registry_of(service_id, object)) registry->AddProvider(upload_provider.get());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDownloadLibPlugin::OnServiceRevoked(const GUID* service_id,
                                                              IUnknown* object) {
  if (!upload_provider) return S_OK;
  if (auto registry = registry_of(service_id, object))
    registry->RemoveProvider(upload_provider.get());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CDownloadLibPlugin::OnEventA() { return S_OK; }

HRESULT STDMETHODCALLTYPE CDownloadLibPlugin::OnEventB() { return S_OK; }

}  // namespace velmora::plugin
