// The subcommands of velmora-host. Each loads the module, attaches a new
// plug-in to the host, does its work through the plug-in's two services, and
// detaches again. Exit codes: 0 done, 1 a call failed (the message names the
// HRESULT), 2 the command line is wrong.
#ifndef VELMORA_TOOLS_VELMORA_HOST_COMMANDS_H
#define VELMORA_TOOLS_VELMORA_HOST_COMMANDS_H

#include <string>
#include <vector>

namespace velmora::host_tool {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

struct command {
  const char* name;
  const char* summary;
  int (*run)(const std::string& module_path, const std::vector<std::string>& arguments);
};

// Every subcommand, in the order the help lists them.
const std::vector<command>& commands();

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_COMMANDS_H
