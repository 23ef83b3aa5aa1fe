// A host whose callbacks call back into the plug-in, as real hosts' do: each
// call that the module makes on the host or on its upload registry (their
// Releases included) runs a hook of the test, before or after the host's own
// bookkeeping. The host keeps what it is given as a real one does (the
// registered services by id, the providers in its registry), so a test can
// see exactly what stays registered, and it counts every AddProvider(NULL).
//
// Both objects live on the test's stack and start with one reference, the
// test's own; references() == 1 afterwards shows that the module gave back
// every reference it took.
#ifndef VELMORA_TESTS_PLUGIN_REENTRANT_HOST_H
#define VELMORA_TESTS_PLUGIN_REENTRANT_HOST_H

#include <functional>
#include <vector>

#include "com/com_ptr.h"
#include "com/com_types.h"
#include "velmora/velmora_host.h"

namespace velmora::plugin_test {

// The module's calls on the host, in the words of the host contract.
enum class host_call {
  register_service,
  revoke_service,
  query_service,
  add_provider,
  remove_provider,
  registry_release,
  host_release,
};
const char* name_of(host_call call);

// What a hook is given: which call of which host is under way.
class reentrant_host;
using host_hook = std::function<void(reentrant_host& host, host_call call)>;

class reentrant_registry final : public IP2pUploadResRegistry {
 public:
  explicit reentrant_registry(reentrant_host& host) : host_(host) {}
  reentrant_registry(const reentrant_registry&) = delete;
  reentrant_registry& operator=(const reentrant_registry&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE AddProvider(IP2pUploadResProvider* provider) override;
  HRESULT STDMETHODCALLTYPE RemoveProvider(IP2pUploadResProvider* provider) override;

  ULONG references() const noexcept { return count_; }

  std::vector<com::CComPtr<IP2pUploadResProvider>> providers;
  unsigned null_adds = 0;

 private:
  reentrant_host& host_;
  ULONG count_ = 1;
};

class reentrant_host final : public IDownloadLibHost {
 public:
  reentrant_host() = default;
  reentrant_host(const reentrant_host&) = delete;
  reentrant_host& operator=(const reentrant_host&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE RegisterService(const GUID* service_id, IUnknown* service) override;
  HRESULT STDMETHODCALLTYPE RevokeService(const GUID* service_id) override;
  HRESULT STDMETHODCALLTYPE GetComponent(const IID* iid, void** out) override;
  HRESULT STDMETHODCALLTYPE QueryService(const GUID* service_id, void** out) override;

  ULONG references() const noexcept { return count_; }

  // Runs `hook` (when set) at every call; with `hook_first`, before the
  // host's own bookkeeping for it, else after.
  void run(host_call call, const std::function<void()>& bookkeeping);

  // The list services registered and not revoked (one id, so at most one
  // is right), and what the registry keeps.
  struct kept_service {
    GUID id;
    com::CComPtr<IUnknown> service;
  };
  std::vector<kept_service> services;
  reentrant_registry registry{*this};

  host_hook hook;
  bool hook_first = false;
  std::vector<host_call> calls;  // every call, in order

  // Lets go of everything the module gave it (a real host's shut-down).
  void drop_everything() noexcept;

 private:
  ULONG count_ = 1;
};

}  // namespace velmora::plugin_test

#endif  // VELMORA_TESTS_PLUGIN_REENTRANT_HOST_H
