#include "tests/plugin/test_host.h"

#include <algorithm>

namespace velmora::plugin_test {

namespace {

template <class Object>
com::CComPtr<com::CComObject<Object>> make() {
  com::CComObject<Object>* made = nullptr;
  if (FAILED(com::CComObject<Object>::CreateInstance(&made))) return {};
  return com::CComPtr<com::CComObject<Object>>(made);
}

class CPlainObject : public IUnknown, public com::CComObjectRootEx<com::CComMultiThreadModel> {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<CPlainObject, IUnknown>(IID_IUnknown),
  };

 protected:
  virtual ~CPlainObject() = default;
};

}  // namespace

HRESULT STDMETHODCALLTYPE CTestRegistry::AddProvider(IP2pUploadResProvider* provider) {
  ++added;
  providers.emplace_back(provider);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestRegistry::RemoveProvider(IP2pUploadResProvider* provider) {
  ++removed;
  removed_pointers.push_back(provider);
  const auto found = std::find_if(providers.begin(), providers.end(),
                                  [&](const auto& kept) { return kept.get() == provider; });
  if (found == providers.end()) return S_FALSE;
  providers.erase(found);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestHost::RegisterService(const GUID* service_id, IUnknown* service) {
  registered.push_back(*service_id);
  services.push_back({*service_id, com::CComPtr<IUnknown>(service)});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestHost::RevokeService(const GUID* service_id) {
  revoked.push_back(*service_id);
  services.erase(std::remove_if(services.begin(), services.end(),
                                [&](const kept_service& kept) {
                                  return IsEqualGUID(kept.id, *service_id);
                                }),
                 services.end());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestHost::GetComponent(const IID*, void** out) {
  ++component_requests;
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE CTestHost::QueryService(const GUID* service_id, void** out) {
  ++service_queries;
  *out = nullptr;
  if (!offer_registry || !registry || !IsEqualGUID(*service_id, SID_IP2pUploadResRegistry))
    return E_NOINTERFACE;
  return registry->QueryInterface(IID_IP2pUploadResRegistry, out);
}

com::CComPtr<IP2pLocalFileList> CTestHost::list_service() const {
  com::CComPtr<IP2pLocalFileList> list;
  for (const kept_service& kept : services) {
    if (IsEqualGUID(kept.id, SID_IP2pLocalFileList))
      kept.service->QueryInterface(IID_IP2pLocalFileList, list.put_void());
  }
  return list;
}

void CTestHost::drop_everything() noexcept {
  services.clear();
  if (registry) registry->providers.clear();
}

com::CComPtr<com::CComObject<CTestHost>> make_test_host() {
  auto host = make<CTestHost>();
  if (host) host->registry = make<CTestRegistry>();
  return host;
}

com::CComPtr<com::CComObject<CTestSink>> make_test_sink() { return make<CTestSink>(); }

com::CComPtr<com::CComObject<CTestResourceSink>> make_test_resource_sink() {
  return make<CTestResourceSink>();
}

com::CComPtr<IUnknown> make_plain_object() {
  auto object = make<CPlainObject>();
  return com::CComPtr<IUnknown>(object.get());
}

}  // namespace velmora::plugin_test
