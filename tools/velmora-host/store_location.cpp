#include "tools/velmora-host/store_location.h"

#include "com/com_ptr.h"
#include "tools/velmora-host/command_support.h"
#include "tools/velmora-host/object_ptr.h"
#include "tools/velmora-host/sinks.h"

namespace velmora::host_tool {

namespace {

// The module's IVelmoraStoreInfo; null, after a message through the call that
// ends with `what_not`, when it has none.
com::CComPtr<IVelmoraStoreInfo> store_info_of(const tools::invocation& call,
                                              IP2pLocalFileList* list, const char* what_not) {
  com::CComPtr<IVelmoraStoreInfo> info;
  const HRESULT result = list->QueryInterface(IID_IVelmoraStoreInfo, info.put_void());
  if (FAILED(result) || !info) {
    call_failed(call, "QueryInterface for IVelmoraStoreInfo", result, what_not);
    info.reset();
  }
  return info;
}

}  // namespace

bool ask_store_location(const tools::invocation& call, IP2pLocalFileList* list,
                        store_location& out) {
  const com::CComPtr<IVelmoraStoreInfo> info =
      store_info_of(call, list, "this module does not say where it keeps its store");
  if (!info) return false;
  const object_ptr<CDataSink> path = new_object<CDataSink>();
  const object_ptr<CDataSink> note = new_object<CDataSink>();
  if (!path || !note) {
    call_failed(call, "making the sinks", E_OUTOFMEMORY, "");
    return false;
  }
  std::uint32_t location = 0, serialised = 0;
  const HRESULT result = info->GetStoreInfo(path.get(), &location, &serialised, note.get());
  if (FAILED(result)) {
    call_failed(call, "GetStoreInfo", result, "");
    return false;
  }
  out.path = path->data;
  out.in_system_directory = location == VELMORA_STORE_IN_SYSTEM_DIRECTORY;
  out.serialised = serialised != VELMORA_STORE_NOT_SERIALISED;
  out.every_session = serialised == VELMORA_STORE_SERIALISED;
  out.note = note->data;
  return true;
}

bool ask_module_version(const tools::invocation& call, IP2pLocalFileList* list, std::string& out) {
  const com::CComPtr<IVelmoraStoreInfo> info =
      store_info_of(call, list, "this module does not give its version");
  if (!info) return false;
  const object_ptr<CDataSink> text = new_object<CDataSink>();
  if (!text) {
    call_failed(call, "making the sink", E_OUTOFMEMORY, "");
    return false;
  }
  std::uint32_t version = 0;
  const HRESULT result = info->GetModuleVersion(&version, text.get());
  if (FAILED(result)) {
    call_failed(call, "GetModuleVersion", result, "");
    return false;
  }
  out = text->data;
  return true;
}

}  // namespace velmora::host_tool
