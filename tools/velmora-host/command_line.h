// The small argument parser that every subcommand uses: options that take a
// value, flags, and positional arguments, in any order; "--" ends options.
#ifndef VELMORA_TOOLS_VELMORA_HOST_COMMAND_LINE_H
#define VELMORA_TOOLS_VELMORA_HOST_COMMAND_LINE_H

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace velmora::host_tool {

struct parsed_arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // option -> its value (the last one given)
  bool help = false;                          // --help or -h
  std::string error;                          // "" when the arguments parsed

  bool has(const std::string& option) const { return values.count(option) != 0; }
  const std::string& value(const std::string& option) const { return values.at(option); }
};

// `value_options` are the options that take a value ("--status"); any other
// argument starting with "--" is an error.
parsed_arguments parse_arguments(const std::vector<std::string>& arguments,
                                 std::initializer_list<const char*> value_options);

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_COMMAND_LINE_H
