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

// Everything that where says, gathered before any of it is printed.
struct where_answer {
  store_location location;
  std::string module_path;
  std::string version;
  bool exists = false;
  std::string sharing;
  std::optional<std::uint32_t> session;
};

void print_json(const tools::invocation& call, const where_answer& a) {
  const store_location& location = a.location;
  nlohmann::json j;
  j["store"] = location.path;
  j["location"] = location.in_system_directory ? "system_directory" : "executable_directory";
  j["exists"] = a.exists;
  j["serialised"] = location.serialised;
  j["every_session"] = location.serialised && location.every_session;
  j["session"] = a.session ? nlohmann::json(*a.session) : nlohmann::json(nullptr);
  j["note"] = location.note.empty() ? nlohmann::json(nullptr) : nlohmann::json(location.note);
  j["sharing"] = a.sharing.empty() ? nlohmann::json(nullptr) : nlohmann::json(a.sharing);
  j["module"] = a.module_path;
  j["module_version"] = a.version;
  call.out << j.dump(2) << '\n';
}

void print_text(const tools::invocation& call, const where_answer& a) {
  const store_location& location = a.location;
  call.out << "store: " << location.path << " ("
           << (location.in_system_directory ? "system directory" : "executable's directory")
           << (a.exists ? ")" : ", missing)") << "\n";
  call.out << "mutex: " << mutex_text(location) << "\n";
  if (a.session) call.out << "session: " << session_text(*a.session) << "\n";
  if (!a.sharing.empty()) call.out << "sharing: " << a.sharing << "\n";
  if (!location.note.empty()) call.out << "note:  " << location.note << "\n";
  call.out << "module: " << a.module_path << " (version " << a.version << ")\n";
}

}  // namespace

int run_where(host_context& context, const tools::invocation& call) {
  if (!call.arguments.positional.empty()) return call.usage_error("takes no arguments");
  where_answer a;
  a.module_path = context.module_path;
  {
    attached_module module(call);
    if (!module.start(context.module_path)) return tools::exit_failed;
    if (!ask_store_location(call, module.list(), a.location) ||
        !ask_module_version(call, module.list(), a.version))
      return tools::exit_failed;
  }
  a.exists = platform::disk_file_size(a.location.path) != platform::no_file_size;
  a.sharing = platform::describe_sharing(a.location.path);
  a.session = platform::session_id();
  if (call.json) {
    print_json(call, a);
  } else {
    print_text(call, a);
  }
  return a.exists ? tools::exit_ok : tools::exit_failed;
}

}  // namespace velmora::host_tool
