// The module's outer shell: the entry point and the exports.
//
// Windows exports them by their plain names through velmora.def: the four
// COM entry points and DllInstall, which regsvr32 calls for its /i option
// ("regsvr32 /n /i:user velmora.dll" registers for the calling user alone,
// with no administrator rights). The Linux build exports the four COM entry
// points with C linkage and hides everything else (exports.map): it has no
// class registry to install into.
#include "com/com_types.h"
#include "platform/module_runtime.h"
#include "plugin/object_map.h"

#ifdef _WIN32
#define VELMORA_EXPORT
#else
#define VELMORA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

VELMORA_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID class_id, REFIID iid,
                                                           void** out) {
  return velmora::plugin::get_class_object(class_id, iid, out);
}

VELMORA_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  return velmora::plugin::can_unload_now();
}

VELMORA_EXPORT HRESULT STDMETHODCALLTYPE DllRegisterServer() {
  return velmora::plugin::update_registration(velmora::plugin::registration_change::write);
}

VELMORA_EXPORT HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
  return velmora::plugin::update_registration(velmora::plugin::registration_change::remove);
}

#ifdef _WIN32
HRESULT STDMETHODCALLTYPE DllInstall(BOOL install, LPCWSTR command_line) {
  using velmora::plugin::registration_change;
  return velmora::plugin::install(
      install != FALSE ? registration_change::write : registration_change::remove, command_line);
}
#endif

}  // extern "C"

#ifdef _WIN32

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      velmora::plugin::module_attach(instance);
      // The module keeps no per-thread state. (The loader refuses this for a
      // module with a TLS directory, as the runtime linked in gives this one:
      // the runtime still hears of each thread's end.)
      ::DisableThreadLibraryCalls(instance);
      break;
    case DLL_PROCESS_DETACH:
      velmora::plugin::module_detach();
      // An unload, not the process's exit (which takes everything back).
      if (reserved == nullptr) velmora::platform::release_module_runtime();
      break;
    default:
      break;
  }
  return TRUE;
}

#else

namespace {

// The loader's constructor and destructor calls stand in for the entry point.
struct module_lifetime {
  // Any address inside the module names it; this object's own will do.
  module_lifetime() noexcept { velmora::plugin::module_attach(const_cast<module_lifetime*>(this)); }
  ~module_lifetime() { velmora::plugin::module_detach(); }
  module_lifetime(const module_lifetime&) = delete;
  module_lifetime& operator=(const module_lifetime&) = delete;
};

const module_lifetime lifetime;

}  // namespace

#endif
