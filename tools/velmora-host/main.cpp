// velmora-host: a command-line host for the velmora module. It loads the
// module by its path, as a host download engine does, attaches the plug-in
// to its own host object and drives the two services that the plug-in
// publishes. See `velmora-host --help`.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/velmora-host/commands.h"

namespace {

using velmora::host_tool::commands;

#ifdef _WIN32
constexpr char module_file_name[] = "velmora.dll";
#else
constexpr char module_file_name[] = "velmora.so";
#endif

// The module built beside this executable.
std::string default_module_path() {
  std::string path = velmora::platform::executable_path();
  const std::string::size_type last = path.rfind(velmora::platform::path_separator);
  path.resize(last == std::string::npos ? 0 : last + 1);
  return path + module_file_name;
}

void print_help() {
  std::cout << "usage: velmora-host [--module PATH] COMMAND [ARGUMENTS...]\n\n"
            << "Loads the velmora module, attaches its plug-in to this host and uses the local\n"
            << "file list service and the upload resource provider that it publishes.\n\n"
            << "  --module PATH  the module to load (default: " << module_file_name
            << " beside this program)\n\n"
            << "commands:\n";
  for (const auto& entry : commands()) {
    std::string name = entry.name;
    name.resize(11, ' ');
    std::cout << "  " << name << entry.summary << "\n";
  }
  std::cout << "\n`velmora-host COMMAND --help` describes one command. Failures name the HRESULT\n"
            << "and exit with 1; a wrong command line exits with 2.\n";
}

int run(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string module_path;
  std::size_t next = 0;
  while (next < arguments.size() && arguments[next].rfind("-", 0) == 0) {
    const std::string& option = arguments[next];
    if (option == "--help" || option == "-h") {
      print_help();
      return velmora::host_tool::exit_ok;
    }
    if (option == "--module" && next + 1 < arguments.size()) {
      module_path = arguments[next + 1];
      next += 2;
      continue;
    }
    std::cerr << "velmora-host: " << (option == "--module" ? "--module needs a PATH" : "unknown option " + option)
              << "\n(velmora-host --help lists the commands)\n";
    return velmora::host_tool::exit_usage;
  }
  if (next == arguments.size()) {
    std::cerr << "velmora-host: no command given\n(velmora-host --help lists the commands)\n";
    return velmora::host_tool::exit_usage;
  }
  if (module_path.empty()) module_path = default_module_path();
  const std::string& name = arguments[next];
  const std::vector<std::string> rest(arguments.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                                      arguments.end());
  for (const auto& entry : commands()) {
    if (name == entry.name) return entry.run(module_path, rest);
  }
  std::cerr << "velmora-host: unknown command " << name
            << "\n(velmora-host --help lists the commands)\n";
  return velmora::host_tool::exit_usage;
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
  return velmora::host_tool::exit_failed;
}
