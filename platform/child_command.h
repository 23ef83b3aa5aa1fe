// Another program run by a tool as a filter: bytes to its standard input, its
// standard output back, its exit status (POSIX: posix_spawnp; Win32:
// CreateProcessA, the program found as it finds one). Its standard error is
// the tool's own.
#ifndef VELMORA_PLATFORM_CHILD_COMMAND_H
#define VELMORA_PLATFORM_CHILD_COMMAND_H

#include <string>
#include <vector>

namespace velmora::platform {

struct command_run {
  bool started = false;  // false: the program could not be started (`error` says why)
  int exit_code = -1;    // its exit status; POSIX: 128 + the signal that ended it
  std::string output;    // everything it wrote to its standard output
  std::string error;     // why it could not be started or talked to
};

// Runs `command` (the program, then its arguments), writes `input` to its
// standard input and closes it, and reads its standard output to the end,
// both at once, so that neither side waits for the other; then waits for it
// to end. A program that stops reading early only loses the rest of the
// input.
command_run run_filter(const std::vector<std::string>& command, const std::string& input);

#ifdef _WIN32
// The command line that CreateProcessA takes for `command`, quoted so that
// the program's C runtime splits it back into exactly these arguments.
std::string command_line_of(const std::vector<std::string>& command);
#endif

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_CHILD_COMMAND_H
