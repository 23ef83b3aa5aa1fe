// where: the store file that the module uses.
#include <string>

#include "tools/common/exit_status.h"
#include "tools/velmora-host/command_runs.h"
#include "tools/velmora-host/command_support.h"
#include "tools/velmora-host/store_location.h"

namespace velmora::host_tool {

int run_where(host_context& context, const tools::invocation& call) {
  if (!call.arguments.positional.empty()) return call.usage_error("takes no arguments");
  {
    attached_module module(call);
    if (!module.start(context.module_path)) return tools::exit_failed;
  }
  const store_location location = locate_store();
  call.out << "store: " << location.path << " ("
           << (location.in_system_directory ? "system directory" : "executable's directory")
           << (location.exists ? ")" : ", missing)") << "\n";
  return location.exists ? tools::exit_ok : tools::exit_failed;
}

}  // namespace velmora::host_tool
