#include "tools/velmora-host/command_line.h"

#include <algorithm>

namespace velmora::host_tool {

parsed_arguments parse_arguments(const std::vector<std::string>& arguments,
                                 std::initializer_list<const char*> value_options) {
  parsed_arguments parsed;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      parsed.positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help" || argument == "-h") {
      parsed.help = true;
    } else if (std::any_of(value_options.begin(), value_options.end(),
                           [&](const char* option) { return argument == option; })) {
      if (i + 1 == arguments.size()) {
        parsed.error = argument + " needs a value";
        return parsed;
      }
      parsed.values[argument] = arguments[++i];
    } else {
      parsed.error = "unknown option " + argument;
      return parsed;
    }
  }
  return parsed;
}

}  // namespace velmora::host_tool
