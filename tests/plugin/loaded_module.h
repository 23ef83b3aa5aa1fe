// The real module, loaded by its path as a host loads it (the build passes
// the path in VELMORA_MODULE_PATH), with its four exports.
#ifndef VELMORA_TESTS_PLUGIN_LOADED_MODULE_H
#define VELMORA_TESTS_PLUGIN_LOADED_MODULE_H

#include <string>

#include "platform/dynamic_library.h"
#include "velmora/velmora_host.h"

namespace velmora::plugin_test {

// A path of the build tree as the running system names files: under Wine a
// build path becomes a path on the drive that maps the Unix root.
std::string system_path(std::string build_path);

// The module's path, as system_path gives it.
std::string module_path();

// Whether the module is mapped into this process now (Win32: GetModuleHandleA;
// POSIX: dlopen with RTLD_NOLOAD, which loads nothing).
bool module_is_mapped();

struct loaded_module {
  // Loads the module; check ok() (it adds the failure to the test).
  loaded_module();

  bool ok() const noexcept {
    return get_class_object && can_unload_now && register_server && unregister_server;
  }

  platform::dynamic_library library;
  velmora_DllGetClassObject_fn get_class_object = nullptr;
  velmora_DllCanUnloadNow_fn can_unload_now = nullptr;
  velmora_DllRegisterServer_fn register_server = nullptr;
  velmora_DllUnregisterServer_fn unregister_server = nullptr;
#ifdef _WIN32
  velmora_DllInstall_fn install = nullptr;  // beside the four, on Windows
#endif
};

}  // namespace velmora::plugin_test

#endif  // VELMORA_TESTS_PLUGIN_LOADED_MODULE_H
