// where: the store file that the module uses, and why there, as the module
// itself says; and who may share it, by the platform's own rule.
#include <nlohmann/json.hpp>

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

const char* mutex_text(const store_location& location) {
  if (!location.serialised) return "none: nothing serialises the editors of other processes";
  return location.every_session ? "the named mutex serialises every process's editors"
                                : "the named mutex serialises the editors of this session only";
}

}  // namespace

int run_where(host_context& context, const tools::invocation& call) {
  if (!call.arguments.positional.empty()) return call.usage_error("takes no arguments");
  store_location location;
  std::string version;
  {
    attached_module module(call);
    if (!module.start(context.module_path)) return tools::exit_failed;
    if (!ask_store_location(call, module.list(), location) ||
        !ask_module_version(call, module.list(), version))
      return tools::exit_failed;
  }
  const bool exists = platform::disk_file_size(location.path) != platform::no_file_size;
  const std::string sharing = platform::describe_sharing(location.path);
  const std::optional<std::uint32_t> session = platform::session_id();
  if (call.json) {
    nlohmann::json j;
    j["store"] = location.path;
    j["location"] = location.in_system_directory ? "system_directory" : "executable_directory";
    j["exists"] = exists;
    j["serialised"] = location.serialised;
    j["every_session"] = location.serialised && location.every_session;
    j["session"] = session ? nlohmann::json(*session) : nlohmann::json(nullptr);
    j["note"] = location.note.empty() ? nlohmann::json(nullptr) : nlohmann::json(location.note);
    j["sharing"] = sharing.empty() ? nlohmann::json(nullptr) : nlohmann::json(sharing);
    j["module"] = context.module_path;
    j["module_version"] = version;
    call.out << j.dump(2) << '\n';
    return exists ? tools::exit_ok : tools::exit_failed;
  }
  call.out << "store: " << location.path << " ("
           << (location.in_system_directory ? "system directory" : "executable's directory")
           << (exists ? ")" : ", missing)") << "\n";
  call.out << "mutex: " << mutex_text(location) << "\n";
  if (session) call.out << "session: " << session_text(*session) << "\n";
  if (!sharing.empty()) call.out << "sharing: " << sharing << "\n";
  if (!location.note.empty()) call.out << "note:  " << location.note << "\n";
  call.out << "module: " << context.module_path << " (version " << version << ")\n";
  return exists ? tools::exit_ok : tools::exit_failed;
}

}  // namespace velmora::host_tool
