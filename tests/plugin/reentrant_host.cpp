#include "tests/plugin/reentrant_host.h"

#include <algorithm>

namespace velmora::plugin_test {

const char* name_of(host_call call) {
  switch (call) {
    case host_call::register_service: return "RegisterService";
    case host_call::revoke_service: return "RevokeService";
    case host_call::query_service: return "QueryService";
    case host_call::add_provider: return "AddProvider";
    case host_call::remove_provider: return "RemoveProvider";
    case host_call::registry_release: return "RegistryRelease";
    case host_call::host_release: return "HostRelease";
  }
  return "?";
}

void reentrant_host::run(host_call call, const std::function<void()>& bookkeeping) {
  calls.push_back(call);
  if (hook_first && hook) hook(*this, call);
  if (bookkeeping) bookkeeping();
  if (!hook_first && hook) hook(*this, call);
}

HRESULT reentrant_registry::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IP2pUploadResRegistry))
    return E_NOINTERFACE;
  *out = static_cast<IP2pUploadResRegistry*>(this);
  AddRef();
  return S_OK;
}

ULONG reentrant_registry::Release() {
  const ULONG count = --count_;
  host_.run(host_call::registry_release, nullptr);
  return count;
}

HRESULT reentrant_registry::AddProvider(IP2pUploadResProvider* provider) {
  host_.run(host_call::add_provider, [&] {
    if (provider == nullptr) {
      ++null_adds;
      return;
    }
    providers.emplace_back(provider);
  });
  return S_OK;
}

HRESULT reentrant_registry::RemoveProvider(IP2pUploadResProvider* provider) {
  host_.run(host_call::remove_provider, [&] {
    const auto found = std::find_if(providers.begin(), providers.end(),
                                    [&](const auto& kept) { return kept.get() == provider; });
    if (found != providers.end()) providers.erase(found);
  });
  return S_OK;
}

HRESULT reentrant_host::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
  *out = static_cast<IDownloadLibHost*>(this);
  AddRef();
  return S_OK;
}

ULONG reentrant_host::Release() {
  const ULONG count = --count_;
  run(host_call::host_release, nullptr);
  return count;
}

HRESULT reentrant_host::RegisterService(const GUID* service_id, IUnknown* service) {
  run(host_call::register_service, [&] {
    services.push_back({*service_id, com::CComPtr<IUnknown>(service)});
  });
  return S_OK;
}

HRESULT reentrant_host::RevokeService(const GUID* service_id) {
  run(host_call::revoke_service, [&] {
    services.erase(
        std::remove_if(services.begin(), services.end(),
                       [&](const kept_service& kept) { return IsEqualGUID(kept.id, *service_id); }),
        services.end());
  });
  return S_OK;
}

HRESULT reentrant_host::GetComponent(const IID*, void** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT reentrant_host::QueryService(const GUID* service_id, void** out) {
  *out = nullptr;
  run(host_call::query_service, [&] {
    if (IsEqualGUID(*service_id, SID_IP2pUploadResRegistry))
      registry.QueryInterface(IID_IP2pUploadResRegistry, out);
  });
  return *out != nullptr ? S_OK : E_NOINTERFACE;
}

void reentrant_host::drop_everything() noexcept {
  services.clear();
  registry.providers.clear();
}

}  // namespace velmora::plugin_test
