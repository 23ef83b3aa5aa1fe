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
  // The host may let go of its last reference from inside any of its
  // callbacks, the Release of a host object included (as the assignment
  // below may make): the object ends when this call is done with it.
  const com::CComPtr<IDownloadLibPlugin> self(this);
  wanted_host_ = com::CComPtr<IDownloadLibHost>(host);
  // From a callback of this object's running Attach or Detach: that call
  // attaches once its own steps are done.
  if (settling_) return S_OK;
  // One list object, and so one store manager, at a time: the old one goes
  // (and is withdrawn from the host) before the new one is made.
  return settle(current_attachment::replace);
}

HRESULT STDMETHODCALLTYPE CDownloadLibPlugin::Detach() {
  const com::CComPtr<IDownloadLibPlugin> self(this);  // as in Attach
  wanted_host_.reset();
  if (settling_ || !attached()) return S_OK;
  return settle(current_attachment::keep_if_wanted);
}

HRESULT CDownloadLibPlugin::settle(current_attachment current) {
  settling_ = true;
  if (current == current_attachment::replace && attached()) detach_from_host();
  HRESULT result = S_OK;
  for (;;) {
    if (attached() && attached_host_.get() != wanted_host_.get()) {
      detach_from_host();
    } else if (!attached() && wanted_host_) {
      result = attach_to(com::CComPtr<IDownloadLibHost>(wanted_host_));
      // No list object to attach with: stay detached rather than try for ever.
      if (FAILED(result) || !attached()) wanted_host_.reset();
    } else {
      break;
    }
  }
  settling_ = false;
  return result;
}

HRESULT CDownloadLibPlugin::attach_to(const com::CComPtr<IDownloadLibHost>& host) {
  com::CComPtr<IDownloadLibHost> previous_host = current_host;
  current_host = host;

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
  attached_host_ = host;

  host->RegisterService(&SID_IP2pLocalFileList, local_file_list.get());

  com::CComPtr<IP2pUploadResRegistry> registry;
  host->QueryService(&SID_IP2pUploadResRegistry, registry.put_void());
  if (registry) registry->AddProvider(upload_provider.get());
  return S_OK;
}

void CDownloadLibPlugin::detach_from_host() {
  // Its own reference: the calls below may make the host let go of others.
  const com::CComPtr<IDownloadLibHost> host = attached_host_;
  com::CComPtr<IP2pUploadResRegistry> registry;
  host->QueryService(&SID_IP2pUploadResRegistry, registry.put_void());
  if (registry) registry->RemoveProvider(upload_provider.get());
  host->RevokeService(&SID_IP2pLocalFileList);
  local_file_list.reset();
  upload_provider.reset();
  // Another plug-in object may have attached the module to its own host
  // meanwhile; that one stays.
  if (current_host.get() == host.get()) current_host.reset();
  attached_host_.reset();
  registry.reset();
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
