#include "tests/plugin/loaded_module.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace velmora::plugin_test {

std::string module_path() {
  std::string path = VELMORA_MODULE_PATH;
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    path = "Z:" + path;
  }
#endif
  return path;
}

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
  get_class_object = platform::symbol_as<velmora_DllGetClassObject_fn>(library, "DllGetClassObject");
  can_unload_now = platform::symbol_as<velmora_DllCanUnloadNow_fn>(library, "DllCanUnloadNow");
  register_server = platform::symbol_as<velmora_DllRegisterServer_fn>(library, "DllRegisterServer");
  unregister_server =
      platform::symbol_as<velmora_DllUnregisterServer_fn>(library, "DllUnregisterServer");
  EXPECT_TRUE(ok()) << "the module lacks one of the four exports";
}

}  // namespace velmora::plugin_test
