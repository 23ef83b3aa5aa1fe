#include "tools/velmora-host/module_session.h"

#include "tools/velmora-host/hresult_text.h"

namespace velmora::host_tool {

module_session::~module_session() { finish(); }

bool module_session::start(const std::string& module_path, std::string& error) {
  std::string load_error;
  library_ = platform::dynamic_library::load(module_path, load_error);
  if (!library_.loaded()) {
    error = "cannot load the module " + module_path + ": " + load_error;
    return false;
  }
  std::string failed = attach(module_path);
  if (failed.empty()) return true;
  error = std::move(failed);
  finish();
  return false;
}

std::string module_session::attach(const std::string& module_path) {
  auto get_class_object =
      platform::symbol_as<velmora_DllGetClassObject_fn>(library_, "DllGetClassObject");
  can_unload_now_ = platform::symbol_as<velmora_DllCanUnloadNow_fn>(library_, "DllCanUnloadNow");
  if (get_class_object == nullptr || can_unload_now_ == nullptr)
    return module_path + " does not export DllGetClassObject and DllCanUnloadNow";
  HRESULT result = get_class_object(CLSID_DownloadLibPlugin, IID_IClassFactory, factory_.put_void());
  if (FAILED(result) || !factory_)
    return "DllGetClassObject(CLSID_DownloadLibPlugin) failed: " + describe_hresult(result);
  result = factory_->CreateInstance(nullptr, IID_IDownloadLibPlugin, plugin_.put_void());
  if (FAILED(result) || !plugin_)
    return "IClassFactory::CreateInstance(IDownloadLibPlugin) failed: " + describe_hresult(result);
  host_ = new_object<CHost>();
  if (!host_ || !host_->init())
    return "cannot make the host object: " + describe_hresult(E_OUTOFMEMORY);
  result = plugin_->Attach(host_.get());
  if (FAILED(result)) return "IDownloadLibPlugin::Attach failed: " + describe_hresult(result);
  return "";
}

com::CComPtr<IP2pLocalFileList> module_session::list_service() const {
  if (!host_) return {};
  return host_->service<IP2pLocalFileList>(SID_IP2pLocalFileList, IID_IP2pLocalFileList);
}

com::CComPtr<IP2pUploadResProvider> module_session::provider() const {
  if (!host_ || host_->registry().providers().empty()) return {};
  return host_->registry().providers().front();
}

HRESULT module_session::finish() {
  if (plugin_) plugin_->Detach();
  plugin_.reset();
  factory_.reset();
  // A host that kept what Detach did not take back still must not hold the
  // module's objects once the module is gone.
  if (host_) host_->release_module_objects();
  host_.reset();
  const HRESULT unloadable = can_unload_now_ != nullptr ? can_unload_now_() : S_OK;
  can_unload_now_ = nullptr;
  library_.unload();
  return unloadable;
}

}  // namespace velmora::host_tool
