#include "tools/common/command_line.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "tools/common/exit_status.h"

namespace velmora::tools {

parsed_arguments parse_arguments(const std::vector<std::string>& arguments,
                                 const std::vector<option_spec>& options) {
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
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      parsed.help = true;
      continue;
    }
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const option_spec& o) { return argument == o.name; });
    if (option == options.end()) {
      parsed.error = "unknown option " + argument;
      return parsed;
    }
    if (option->value_name == nullptr) {
      parsed.values[argument] = std::string();
      continue;
    }
    if (i + 1 == arguments.size()) {
      parsed.error = argument + " needs a value (" + option->value_name + ")";
      return parsed;
    }
    parsed.values[argument] = arguments[++i];
  }
  return parsed;
}

bool asks_for_json(const std::vector<std::string>& arguments,
                   const std::vector<option_spec>& options) {
  const bool offered = std::any_of(options.begin(), options.end(), [](const option_spec& o) {
    return std::string(o.name) == json_option_name;
  });
  const auto end = std::find(arguments.begin(), arguments.end(), "--");
  return offered && std::find(arguments.begin(), end, json_option_name) != end;
}

void print_json_error(std::ostream& out, const std::string& problem, const char* reason) {
  nlohmann::json j;
  j["error"] = problem;
  j["reason"] = reason;
  out << j.dump(2) << '\n';
}

int invocation::usage_error(const std::string& problem) const {
  err << program << ' ' << command << ": " << problem << "\nusage: " << program << ' ' << usage
      << "\n(" << program << ' ' << command << " --help tells more)\n";
  if (json) print_json_error(out, problem, "usage");
  return exit_usage;
}

int invocation::failed(const std::string& problem, const char* reason) const {
  err << program << ' ' << command << ": " << problem << '\n';
  if (json) print_json_error(out, problem, reason);
  return exit_failed;
}

void print_options(std::ostream& out, const std::vector<option_spec>& options) {
  if (options.empty()) return;
  out << "\noptions:\n";
  for (const option_spec& option : options) {
    std::string name = std::string(option.name) +
                       (option.value_name != nullptr ? std::string(" ") + option.value_name : "");
    if (name.size() < 22) name.resize(22, ' ');
    out << "  " << name << ' ' << option.help << '\n';
  }
}

void print_command_help(std::ostream& out, const char* program, const char* usage,
                        const std::string& help, const std::vector<option_spec>& options) {
  out << "usage: " << program << ' ' << usage << "\n\n" << help;
  print_options(out, options);
  out << '\n' << exit_status_help;
}

int program_usage_error(std::ostream& err, const char* program, const std::string& problem) {
  err << program << ": " << problem << "\n(" << program << " --help lists the commands)\n";
  return exit_usage;
}

}  // namespace velmora::tools
