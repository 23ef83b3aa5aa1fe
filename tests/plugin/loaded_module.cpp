#include "tests/plugin/loaded_module.h"

#include <gtest/gtest.h>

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
