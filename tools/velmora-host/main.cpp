// velmora-host: a command-line host for the velmora module. It loads the
// module by its path, as a host download engine does, attaches the plug-in
// to its own host object and drives the two services that the plug-in
// publishes. See `velmora-host --help`.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/common/exit_status.h"
#include "tools/common/version.h"
#include "tools/velmora-host/commands.h"

namespace {

using namespace velmora;

constexpr char program[] = "velmora-host";

#ifdef _WIN32
constexpr char module_file_name[] = "velmora.dll";
#else
constexpr char module_file_name[] = "velmora.so";
#endif

// The module beside this program (a build tree, a Windows installation),
// else where `cmake --install` puts it as seen from the programs' directory
// (VELMORA_MODULE_FROM_PROGRAMS, from the build).
std::string default_module_path() {
  std::string directory = platform::executable_path();
  const std::string::size_type last = directory.rfind(platform::path_separator);
  directory.resize(last == std::string::npos ? 0 : last + 1);
  const std::string beside = directory + module_file_name;
  const std::string installed =
      directory + VELMORA_MODULE_FROM_PROGRAMS + platform::path_separator + module_file_name;
  const bool only_beside = std::string(VELMORA_MODULE_FROM_PROGRAMS).empty();
  if (only_beside || platform::disk_file_size(beside) != platform::no_file_size) return beside;
  return platform::disk_file_size(installed) != platform::no_file_size ? installed : beside;
}

void print_help() {
  // "Usage:" then "  or:" lines: the synopsis, as help2man reads it.
  std::cout << "Usage: velmora-host [--module PATH] COMMAND [ARGUMENTS...]\n"
            << "  or:  velmora-host COMMAND --help\n"
            << "  or:  velmora-host --help | --version\n\n"
            << "Loads the velmora module, attaches its plug-in to this host and uses the local\n"
            << "file list service and the upload resource provider that it publishes.\n\n"
            << "  --module PATH  the module to load (default: " << module_file_name
            << " beside this program,\n"
            << "                 or where the installation keeps it)\n\n"
            << "commands:\n";
  for (const auto& entry : host_tool::commands()) {
    std::string name = entry.name;
    name.resize(11, ' ');
    std::cout << "  " << name << entry.summary << "\n";
  }
  tools::print_every_command(std::cout, program, host_tool::commands());
  std::cout << "\nFailures name the HRESULT, or the system's reason. A command given --json\n"
            << "prints exactly one JSON object on standard output, a failure too:\n"
            << "{\"error\": what failed and why, \"reason\": a word for scripts (usage, failed,\n"
            << "not_found, call_failed)}, with the exit status below.\n\n"
            << tools::exit_status_help;
}

int run(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  host_tool::host_context context;
  std::size_t next = 0;
  while (next < arguments.size() && arguments[next].rfind("-", 0) == 0) {
    const std::string& option = arguments[next];
    if (option == "--help" || option == "-h") {
      print_help();
      return tools::exit_ok;
    }
    if (option == "--version") {
      if (next + 1 < arguments.size())
        return tools::program_usage_error(std::cerr, program, "--version takes no arguments");
      std::cout << program << ' ' << tools::version_text() << '\n';
      return tools::exit_ok;
    }
    if (option == "--module" && next + 1 < arguments.size()) {
      context.module_path = arguments[next + 1];
      next += 2;
      continue;
    }
    return tools::program_usage_error(
        std::cerr, program,
        option == "--module" ? "--module needs a PATH" : "unknown option " + option);
  }
  if (next == arguments.size())
    return tools::program_usage_error(std::cerr, program, "no command given");
  if (context.module_path.empty()) context.module_path = default_module_path();
  const std::vector<std::string> rest(arguments.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                                      arguments.end());
  return tools::run_command(host_tool::commands(), program, arguments[next], rest, context,
                            std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "velmora-host: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "velmora-host: unexpected failure\n";
  }
  return tools::exit_failed;
}
