// Class registration and module paths, POSIX backend. There is no class
// registry: hosts load the module by its path, so registering succeeds and
// does nothing.
#include <dlfcn.h>

#include <string>

#include "platform/com_registration.h"

namespace velmora::platform {

std::string module_file_path(const void* module) {
  Dl_info info{};
  if (::dladdr(module, &info) == 0 || info.dli_fname == nullptr) return std::string();
  return std::string(info.dli_fname);
}

std::int32_t register_inproc_server(const inproc_server_entry&, class_registry) { return 0; }

std::int32_t unregister_inproc_server(const std::string&, class_registry) { return 0; }

}  // namespace velmora::platform
