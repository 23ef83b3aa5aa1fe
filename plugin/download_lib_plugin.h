// The one class that the module hands out: the plug-in object that a host
// attaches to itself. Attach publishes the local file list service and the
// upload resource provider, Detach withdraws both.
#ifndef VELMORA_PLUGIN_DOWNLOAD_LIB_PLUGIN_H
#define VELMORA_PLUGIN_DOWNLOAD_LIB_PLUGIN_H

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "com/object_root.h"
#include "velmora/velmora_host.h"
#include "service/local_file_list.h"

namespace velmora::plugin {

// The list object as the plug-in creates it.
using list_object = com::CComObject<CP2pLocalFileList>;

class CDownloadLibPlugin : public IDownloadLibPlugin,
                           public IDownloadLibEvents,
                           public com::CComObjectRootEx<com::CComMultiThreadModel> {
 public:
  // The events interface is implemented for hosts that already hold it, and
  // handed out to nobody.
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<CDownloadLibPlugin, IDownloadLibPlugin>(IID_IUnknown),
      com::interface_of<CDownloadLibPlugin, IDownloadLibPlugin>(IID_IDownloadLibPlugin),
  };

  CDownloadLibPlugin() = default;
  CDownloadLibPlugin(const CDownloadLibPlugin&) = delete;
  CDownloadLibPlugin& operator=(const CDownloadLibPlugin&) = delete;

  // IDownloadLibPlugin
  //
  // Attach and Detach may be called again from inside the host's own
  // callbacks of a running Attach or Detach on this object (RegisterService,
  // QueryService, AddProvider, RemoveProvider, RevokeService, the releases of
  // the registry and of the host), and the host may let go of its last
  // reference to the object there. Such a call records what it asks for and
  // returns S_OK; the running call finishes its own steps (so the host sees
  // each Attach and each Detach whole, in their order) and then carries out
  // the last request. When the outermost call returns, the host holds exactly
  // the registrations of the state last asked for: one service and one
  // provider attached, none detached. The object itself lives until then; a
  // last Release made meanwhile ends it after that, without a Detach, so an
  // attached object leaves its registrations with the host.
  HRESULT STDMETHODCALLTYPE GetValue(uint32_t* value) override;
  // Keeps the host in current_host, creates and loads the list object, and
  // publishes its two interfaces. A null host gives E_INVALIDARG and changes
  // nothing; a list object that cannot be made gives E_OUTOFMEMORY with
  // nothing kept or registered; an attached object is first detached.
  HRESULT STDMETHODCALLTYPE Attach(IDownloadLibHost* host) override;
  // Withdraws the provider, revokes the service and lets go of the list
  // object and the host. Without a preceding Attach it calls nothing.
  HRESULT STDMETHODCALLTYPE Detach() override;
  uint32_t STDMETHODCALLTYPE GetFlag() override;

  // IDownloadLibEvents: hand the provider to an upload registry that comes,
  // withdraw it from one that goes.
  HRESULT STDMETHODCALLTYPE OnServiceRegistered(const GUID* service_id, IUnknown* object) override;
  HRESULT STDMETHODCALLTYPE OnServiceRevoked(const GUID* service_id, IUnknown* object) override;
  HRESULT STDMETHODCALLTYPE OnEventA() override;
  HRESULT STDMETHODCALLTYPE OnEventB() override;

  bool attached() const noexcept { return static_cast<bool>(local_file_list); }

 protected:
  // Destruction lets go of both interfaces (provider first) but neither
  // revokes the service nor withdraws the provider.
  virtual ~CDownloadLibPlugin();

  // Makes a new list object with a count of 0. Tests replace it to see
  // Attach handle a list object that cannot be made.
  virtual HRESULT create_list_object(list_object** out) noexcept;

 private:
  // The upload registry that `object` answers for, or null.
  static com::CComPtr<IP2pUploadResRegistry> registry_of(const GUID* service_id, IUnknown* object);

  // Attaches and detaches until the object is in the state last asked for
  // (wanted_host_), first detaching an attached object when told to replace
  // it (Attach makes a fresh list object even for the same host). Gives the
  // result of the last attach it made.
  enum class current_attachment { replace, keep_if_wanted };
  HRESULT settle(current_attachment current);
  // The steps of one Attach to `host`, and of one Detach from the host that
  // the services were registered with.
  HRESULT attach_to(const com::CComPtr<IDownloadLibHost>& host);
  void detach_from_host();

  com::CComPtr<IP2pLocalFileList> local_file_list;
  com::CComPtr<IP2pUploadResProvider> upload_provider;
  // The host that the services are registered with, while attached.
  com::CComPtr<IDownloadLibHost> attached_host_;
  // The host that the last Attach named, or null after a Detach.
  com::CComPtr<IDownloadLibHost> wanted_host_;
  // An Attach or Detach of this object is running: calls from its callbacks
  // only record what they ask for.
  bool settling_ = false;
};

}  // namespace velmora::plugin

#endif  // VELMORA_PLUGIN_DOWNLOAD_LIB_PLUGIN_H
