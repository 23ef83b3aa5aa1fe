// The commands of velmora-host, as one table (tools/common/command_line.h).
// Each command loads the module, attaches a new plug-in to the host, does its
// work through the plug-in's two services, and detaches again. Exit statuses
// are those of tools/common/exit_status.h.
#ifndef VELMORA_TOOLS_VELMORA_HOST_COMMANDS_H
#define VELMORA_TOOLS_VELMORA_HOST_COMMANDS_H

#include <string>
#include <vector>

#include "tools/common/command_line.h"

namespace velmora::host_tool {

// What every command knows before it runs.
struct host_context {
  std::string module_path;  // the module to load
};

using host_command = tools::command<host_context>;

// Every command, in the order the help lists them. A command is one entry.
const std::vector<host_command>& commands();

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_COMMANDS_H
