// where: the store file that the module uses, and why there, as the module
// itself says.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "tools/common/exit_status.h"
#include "tools/velmora-host/command_runs.h"
#include "tools/velmora-host/command_support.h"
#include "tools/velmora-host/store_location.h"

namespace velmora::host_tool {

namespace {

// Whom this process shares the store with, seen from its logon session.
std::string session_text(std::uint32_t session) {
  if (session == 0)
    return "0, the services' session, where the mutex's name is the global one";
  return std::to_string(session) +
         ", a user's own; services run in session 0 and other users in sessions of their own";
}

}  // namespace

int run_where(host_context& context, const tools::invocation& call) {
  if (!call.arguments.positional.empty()) return call.usage_error("takes no arguments");
  store_location location;
  {
    attached_module module(call);
    if (!module.start(context.module_path)) return tools::exit_failed;
    if (!ask_store_location(call, module.list(), location)) return tools::exit_failed;
  }
  const bool exists = platform::disk_file_size(location.path) != platform::no_file_size;
  call.out << "store: " << location.path << " ("
           << (location.in_system_directory ? "system directory" : "executable's directory")
           << (exists ? ")" : ", missing)") << "\n";
  call.out << "mutex: "
           << (!location.serialised    ? "none: nothing serialises the editors of other processes"
               : location.every_session ? "the named mutex serialises every process's editors"
                                        : "the named mutex serialises the editors of this session only")
           << "\n";
  if (const std::optional<std::uint32_t> session = platform::session_id())
    call.out << "session: " << session_text(*session) << "\n";
  if (!location.note.empty()) call.out << "note:  " << location.note << "\n";
  return exists ? tools::exit_ok : tools::exit_failed;
}

}  // namespace velmora::host_tool
