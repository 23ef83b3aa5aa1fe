#include "tools/velmora-store/inspector.h"

#include <sstream>

#include "tools/common/command_line.h"
#include "tools/common/exit_status.h"
#include "tools/common/version.h"
#include "tools/velmora-store/store_dump.h"
#include "tools/velmora-store/store_edit.h"
#include "tools/velmora-store/store_import.h"
#include "tools/velmora-store/store_salvage.h"

namespace velmora::tools {

namespace {

constexpr char program[] = "velmora-store";

// What every command may use besides its arguments.
struct store_context {
  std::istream& in;
};

using store_command = command<store_context>;

int only_file(const invocation& call, std::string& file) {
  if (call.arguments.positional.size() != 1)
    return call.usage_error(std::string(call.command) + " takes exactly one FILE");
  file = call.arguments.positional[0];
  return exit_ok;
}

import_options import_options_of(const invocation& call) {
  import_options options;
  options.allow_shared_keys = call.arguments.has("--allow-shared-keys");
  options.allow_empty = call.arguments.has("--allow-empty");
  return options;
}

int run_dump(store_context&, const invocation& call) {
  std::string file;
  if (const int status = only_file(call, file); status != exit_ok) return status;
  dump_options options;
  options.json = call.arguments.has("--json");
  options.verify = call.arguments.has("--verify");
  return dump_store(file, options, call.out, call.err);
}

int run_import(store_context& context, const invocation& call) {
  std::string file;
  if (const int status = only_file(call, file); status != exit_ok) return status;
  return import_store(file, import_options_of(call), context.in, call.err);
}

int run_edit(store_context&, const invocation& call) {
  const std::vector<std::string>& positional = call.arguments.positional;
  if (positional.size() < 2) return call.usage_error("edit takes a STORE and a COMMAND after --");
  const std::vector<std::string> command(positional.begin() + 1, positional.end());
  return edit_store(positional[0], command, import_options_of(call), call.err);
}

int run_salvage(store_context&, const invocation& call) {
  if (call.arguments.positional.size() != 2)
    return call.usage_error("salvage takes a DAMAGED file and an OUT file");
  return salvage_store(call.arguments.positional[0], call.arguments.positional[1], call.out,
                       call.err);
}

constexpr char readable_paths_help[] =
    R"(Readable paths: a store keeps paths as raw bytes in the system's 8-bit code
page. In "path" (and in dump's text output) bytes that form valid UTF-8 are
shown as text; every other byte, every control character, and a backslash
that is followed by an "x" are shown as \xNN (two hex digits). Other
backslashes stay as they are, so C:\Data\file.bin reads as itself. import
reads "path" the same way: \xNN with two hex digits is that byte, anything
else is itself (so a typed C:\x.bin is C:\x.bin). "path_hex" always gives
the exact bytes.
)";

// Every command, in the order the help lists them. A command is one entry.
const std::vector<store_command>& commands() {
  static const std::vector<store_command> all = {
      {"dump",
       "dump [--json] [--verify] FILE",
       "show what a store file holds and what the module would load from it",
       R"(Prints the header (stored and computed check, whether the check passes,
version, body length, record count) and the records that the module would
load, in file order. A damaged store (a header or body cut short, a check
that fails, decoding that stops before the last record) is reported with
what is wrong and where, and the status is 3; the module loads it as empty
or without the records after the damage. A file of 0 bytes is what the
module makes before its first save: it is empty, not damaged.
--json prints one JSON object: check_ok, damaged, damage (what is wrong, as
a word: short_header, short_body, too_large, check_failed, no_record_count,
path_too_long, record_cut; or null), problem (the same in words, or null),
version, body_length, stored_check, computed_check, record_count, read,
decoding, file_bytes, and records, an array of objects with file_size,
primary_id and secondary_id (40 upper-case hex digits), status, path_hex
(the path's exact bytes in hex) and path (readable, see velmora-store
--help); with --verify also on_disk ("kept", "missing", "size_differs",
"unknown"), disk_size, reload_keeps and offered. A reload keeps a record
whose file has its recorded size, one recorded with all 64 bits set while no
file is there (a search that finds nothing gives that size), and one whose
file cannot be checked now ("unknown": no right to search a directory on the
way, a device error, ...); only a file that is there is offered.
)",
       {{"--json", nullptr, "print one JSON object instead of text"},
        {"--verify", nullptr,
         "add, per record, what the module makes of its file: does a reload keep it, is it "
         "offered"}},
       &run_dump},
      {"import",
       "import [--allow-shared-keys] [--allow-empty] FILE < records.jsonl",
       "write a store file from JSON Lines, one record per line",
       R"(Reads JSON Lines from standard input, one record per line, with the keys
file_size, primary_id, secondary_id, status and path_hex or path (both may
be given when they agree; other keys are ignored, so
`velmora-store dump --json F | jq -c '.records[]'` feeds back in), and
writes FILE with those records in line order. Every line is checked first:
on bad input (bad JSON, an id that is not 40 hex digits, a status above
255, a path of 260 bytes or more, or a record that shares its primary_id,
secondary_id or path with an earlier line) the error names the line and
FILE is left untouched. FILE is replaced in one step, as the module replaces
it: under the store's named mutex when FILE is the system directory's store
(so no host's update comes in between), never over a store that cannot be
read, over a damaged one only after its bytes were kept in FILE.damaged, and
with no records over one that holds some only with --allow-empty.
)",
       {{"--allow-shared-keys", nullptr,
         "write records that share a key with an earlier line (the module offers both)"},
        {"--allow-empty", nullptr, "write an empty store over one that holds records"}},
       &run_import},
      {"salvage",
       "salvage DAMAGED OUT",
       "write a valid store with every record that a damaged one still holds",
       R"(Reads DAMAGED whatever its check says (the module keeps a damaged store as
cid_store.dat.damaged before it replaces it) and writes OUT, a valid store,
with every record that still decodes, in file order, up to where decoding
stops; of a store cut short, every whole record that the file still holds.
Says how many of the counted records it kept and where and why decoding
stopped. Records that share a key are kept as they were. OUT is replaced in
one step, as import replaces a file. When no record can be salvaged, OUT is
not written and the status is 1.
)",
       {},
       &run_salvage},
      {"edit",
       "edit [--allow-shared-keys] [--allow-empty] STORE -- COMMAND [ARGS...]",
       "change a live store through another program, under the store's mutex",
       R"(Holds the store's named mutex (when STORE is the system directory's store)
from the read to the write, so that no host's update comes in between; runs
COMMAND with STORE's records on its standard input, one JSON object per line
(the lines that import reads), and writes what COMMAND prints on its standard
output back to STORE as import does, replaced in one step. Nothing changes
when STORE is damaged or cannot be read, when COMMAND cannot be started or
exits with a status other than 0, or when a line it prints is bad. For
example, to take every record under /old off the list:
  velmora-store edit /var/lib/velmora/cid_store.dat -- jq -c 'select(.path | startswith("/old") | not)'
)",
       {{"--allow-shared-keys", nullptr,
         "write records that share a key with an earlier line (the module offers both)"},
        {"--allow-empty", nullptr, "write an empty store when COMMAND prints no record"}},
       &run_edit},
  };
  return all;
}

std::string program_help() {
  std::ostringstream help;
  // "Usage:" then "  or:" lines: the synopsis, as help2man reads it.
  const char* lead = "Usage: ";
  for (const store_command& entry : commands()) {
    help << lead << program << ' ' << entry.usage << '\n';
    lead = "  or:  ";
  }
  help << lead << program << " COMMAND --help\n"
       << lead << program << " --help | --version\n\n"
       << "Looks at a velmora store file (cid_store.dat) and writes new ones, without the\n"
       << "module: to see what a store holds, to write one, and to repair a damaged one.\n";
  print_every_command(help, program, commands());
  help << '\n' << readable_paths_help << '\n' << exit_status_help;
  return help.str();
}

}  // namespace

int run_inspector(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
  if (args.empty()) return program_usage_error(err, program, "no command given");
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") {
    out << program_help();
    return exit_ok;
  }
  if (first == "--version") {
    if (args.size() > 1) return program_usage_error(err, program, "--version takes no arguments");
    out << program << ' ' << version_text() << '\n';
    return exit_ok;
  }
  if (first.size() > 1 && first[0] == '-')
    return program_usage_error(err, program, "unknown option " + first);
  store_context context{in};
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  return run_command(commands(), program, first, rest, context, out, err);
}

}  // namespace velmora::tools
