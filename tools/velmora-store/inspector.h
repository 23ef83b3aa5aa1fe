// The command line of velmora-store, the store inspector, as a function that
// tests can drive with their own streams.
#ifndef VELMORA_TOOLS_VELMORA_STORE_INSPECTOR_H
#define VELMORA_TOOLS_VELMORA_STORE_INSPECTOR_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::tools {

// `args` without the program name. Returns the exit status of
// tools/common/exit_status.h: 0 done, 1 a failure (a file that cannot be read
// or written, input that import refuses), 2 a wrong command line, 3 a damaged
// store (dump).
int run_inspector(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err);

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_VELMORA_STORE_INSPECTOR_H
