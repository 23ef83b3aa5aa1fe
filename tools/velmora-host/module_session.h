// One run of the module inside the host: load it by path, get its class
// factory, create the plug-in and attach it to the host object; and undo all
// of it in the reverse order, so that nothing the module made outlives it.
#ifndef VELMORA_TOOLS_VELMORA_HOST_MODULE_SESSION_H
#define VELMORA_TOOLS_VELMORA_HOST_MODULE_SESSION_H

#include <string>

#include "com/com_ptr.h"
#include "velmora/velmora_host.h"
#include "platform/dynamic_library.h"
#include "tools/velmora-host/host_objects.h"

namespace velmora::host_tool {

class module_session {
 public:
  module_session() = default;
  module_session(const module_session&) = delete;
  module_session& operator=(const module_session&) = delete;
  // Detaches and unloads, if start() got that far.
  ~module_session();

  // Loads the module at `module_path` and attaches a new plug-in object to a
  // new host object. On failure returns false with `error` saying which step
  // failed (and its HRESULT), having undone the steps before it.
  bool start(const std::string& module_path, std::string& error);

  // The services that the plug-in published (null when it published none).
  com::CComPtr<IP2pLocalFileList> list_service() const;
  com::CComPtr<IP2pUploadResProvider> provider() const;

  // Detaches, releases the plug-in, the factory and what the host kept of
  // the module's objects, then unloads the module. Returns DllCanUnloadNow's
  // answer just before the unload (S_OK: every object of the module is gone).
  HRESULT finish();

 private:
  // The steps after the load, up to the attached plug-in: "" when they all
  // went, else which one failed.
  std::string attach(const std::string& module_path);

  platform::dynamic_library library_;
  velmora_DllCanUnloadNow_fn can_unload_now_ = nullptr;
  com::CComPtr<IClassFactory> factory_;
  com::CComPtr<IDownloadLibPlugin> plugin_;
  object_ptr<CHost> host_;
};

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_MODULE_SESSION_H
