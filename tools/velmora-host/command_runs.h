// The run function of each command of velmora-host; commands.cpp gives them
// their names, usage, help and options.
#ifndef VELMORA_TOOLS_VELMORA_HOST_COMMAND_RUNS_H
#define VELMORA_TOOLS_VELMORA_HOST_COMMAND_RUNS_H

#include "tools/velmora-host/commands.h"

namespace velmora::host_tool {

// edit_commands.cpp
int run_add(host_context& context, const tools::invocation& call);
int run_remove(host_context& context, const tools::invocation& call);
int run_rename(host_context& context, const tools::invocation& call);
// lookup_commands.cpp
int run_query(host_context& context, const tools::invocation& call);
int run_shareable(host_context& context, const tools::invocation& call);
int run_open(host_context& context, const tools::invocation& call);
// why_command.cpp
int run_why(host_context& context, const tools::invocation& call);
// where_command.cpp
int run_where(host_context& context, const tools::invocation& call);

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_COMMAND_RUNS_H
