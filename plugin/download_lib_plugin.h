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

  com::CComPtr<IP2pLocalFileList> local_file_list;
  com::CComPtr<IP2pUploadResProvider> upload_provider;
};

}  // namespace velmora::plugin

#endif  // VELMORA_PLUGIN_DOWNLOAD_LIB_PLUGIN_H
