// The command line of both tools: a table of commands, each with its usage,
// its help and its options, and the one parser that reads every command's
// arguments from its options. Options and positional arguments may come in
// any order; "--" ends the options; --help (or -h) asks for the command's
// help.
#ifndef VELMORA_TOOLS_COMMON_COMMAND_LINE_H
#define VELMORA_TOOLS_COMMON_COMMAND_LINE_H

#include <exception>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::tools {

struct option_spec {
  const char* name;        // "--status"
  const char* value_name;  // "N" for an option with a value; nullptr for a flag
  const char* help;        // one line for the help text
};

struct parsed_arguments {
  std::vector<std::string> positional;
  // Each option given, with its value (the last one given); "" for a flag.
  std::map<std::string, std::string> values;
  bool help = false;  // --help or -h
  std::string error;  // "" when the arguments parsed

  bool has(const std::string& option) const { return values.count(option) != 0; }
  const std::string& value(const std::string& option) const { return values.at(option); }
};

// Any argument starting with "-" (but "-" itself) that is not one of
// `options` is an error.
parsed_arguments parse_arguments(const std::vector<std::string>& arguments,
                                 const std::vector<option_spec>& options);

// Whether `options` has --json and `arguments` ask for it (before a "--"),
// even where they do not parse.
bool asks_for_json(const std::vector<std::string>& arguments,
                   const std::vector<option_spec>& options);

// One run of a command, as its run function gets it: the arguments, the
// streams, and the two ways a command fails.
struct invocation {
  const char* program;  // "velmora-store"
  const char* command;  // "dump"
  const char* usage;    // the command's usage line, after the program's name
  const parsed_arguments& arguments;
  std::ostream& out;
  std::ostream& err;
  // --json was asked for: a command that fails prints its error on `out` as
  // the one JSON object of its run, {"error": problem, "reason": token},
  // besides the message on `err`.
  bool json = false;

  // "PROGRAM COMMAND: problem", the usage line and where the help is;
  // gives exit_usage (reason "usage").
  int usage_error(const std::string& problem) const;
  // "PROGRAM COMMAND: problem"; gives exit_failed. `reason` is the token of
  // the JSON error: "failed", or what the command names ("not_found", ...).
  int failed(const std::string& problem, const char* reason = "failed") const;
};

// The option that asks a command for JSON.
inline constexpr char json_option_name[] = "--json";

// A failure as the one JSON object of a run: {"error": problem, "reason": reason}.
void print_json_error(std::ostream& out, const std::string& problem, const char* reason);

// A command of a tool whose commands share a `Context` (what the tool knows
// before the command runs: the module to load, the standard input).
template <class Context>
struct command {
  const char* name;
  const char* usage;    // after the program's name: "dump [--json] [--verify] FILE"
  const char* summary;  // one line for the tool's help
  std::string help;     // what the command does, for COMMAND --help
  std::vector<option_spec> options;
  int (*run)(Context& context, const invocation& call);
};

// COMMAND --help: the usage line, the help, the options and the exit statuses.
void print_command_help(std::ostream& out, const char* program, const char* usage,
                        const std::string& help, const std::vector<option_spec>& options);

// The options of a command, one line each, under "options:".
void print_options(std::ostream& out, const std::vector<option_spec>& options);

// For a tool's --help (and its manual page, made from it): every command's
// name and summary, usage line, help and options, in table order.
// Each command is a heading (its usage line, ending in ':'), its summary as
// a sentence, and its help, each a paragraph of its own.
template <class Context>
void print_every_command(std::ostream& out, const char* program,
                         const std::vector<command<Context>>& commands) {
  for (const command<Context>& entry : commands) {
    std::string summary = entry.summary;
    if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z')
      summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
    out << '\n' << program << ' ' << entry.usage << ":\n" << summary << ".\n\n" << entry.help;
    print_options(out, entry.options);
  }
}

// Runs `name` from `commands` with `arguments` (those after the command's
// name): its help when asked for, a usage error for arguments that do not
// parse, else its run function. A name that is no command is a usage error
// of the program.
template <class Context>
int run_command(const std::vector<command<Context>>& commands, const char* program,
                const std::string& name, const std::vector<std::string>& arguments,
                Context& context, std::ostream& out, std::ostream& err);

// "PROGRAM: problem" and where the help is; gives exit_usage.
int program_usage_error(std::ostream& err, const char* program, const std::string& problem);

// ---------------------------------------------------------------------------

template <class Context>
int run_command(const std::vector<command<Context>>& commands, const char* program,
                const std::string& name, const std::vector<std::string>& arguments,
                Context& context, std::ostream& out, std::ostream& err) {
  for (const command<Context>& entry : commands) {
    if (name != entry.name) continue;
    const parsed_arguments parsed = parse_arguments(arguments, entry.options);
    const invocation call{program,
                          entry.name,
                          entry.usage,
                          parsed,
                          out,
                          err,
                          asks_for_json(arguments, entry.options)};
    if (parsed.help) {
      print_command_help(out, program, entry.usage, entry.help, entry.options);
      return 0;
    }
    if (!parsed.error.empty()) return call.usage_error(parsed.error);
    try {
      return entry.run(context, call);
    } catch (const std::exception& failure) {
      // Out of memory, or a path that the C++ library cannot make full: one
      // failure like any other, in JSON too when asked for.
      return call.failed(failure.what());
    }
  }
  return program_usage_error(err, program, "unknown command " + name);
}

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_COMMON_COMMAND_LINE_H
