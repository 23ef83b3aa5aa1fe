#include "tests/plugin/loaded_module.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace velmora::plugin_test {

std::string system_path(std::string build_path) {
#ifdef _WIN32
  if (!build_path.empty() && build_path[0] == '/') {
    for (char& c : build_path) {
      if (c == '/') c = '\\';
    }
    build_path = "Z:" + build_path;
  }
#endif
  return build_path;
}

std::string module_path() { return system_path(VELMORA_MODULE_PATH); }

bool module_is_mapped() {
#ifdef _WIN32
  return ::GetModuleHandleA(module_path().c_str()) != nullptr;
#else
  void* handle = ::dlopen(module_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);  // gives back the count that the probe took
  return true;
#endif
}

loaded_module::loaded_module() {
  std::string error;
  library = platform::dynamic_library::load(module_path(), error);
  EXPECT_TRUE(library.loaded()) << module_path() << ": " << error;
  get_class_object =
      platform::symbol_as<velmora_DllGetClassObject_fn>(library, "DllGetClassObject");
  can_unload_now = platform::symbol_as<velmora_DllCanUnloadNow_fn>(library, "DllCanUnloadNow");
  register_server = platform::symbol_as<velmora_DllRegisterServer_fn>(library, "DllRegisterServer");
  unregister_server =
      platform::symbol_as<velmora_DllUnregisterServer_fn>(library, "DllUnregisterServer");
  EXPECT_TRUE(ok()) << "the module lacks one of the four exports";
#ifdef _WIN32
  install = platform::symbol_as<velmora_DllInstall_fn>(library, "DllInstall");
#endif
}

}  // namespace velmora::plugin_test
