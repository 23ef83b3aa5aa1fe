#include "tools/velmora-store/inspector.h"

#include "tools/velmora-store/store_dump.h"
#include "tools/velmora-store/store_import.h"

namespace velmora::tools {

namespace {

constexpr char usage[] =
    R"(usage: velmora-store dump [--json] [--verify] FILE
       velmora-store import FILE < records.jsonl
       velmora-store --help

Looks at a velmora store file (cid_store.dat) and writes new ones.

dump    Prints the header (stored and computed check, whether the check
        passes, version, body length, record count) and the records that the
        module would load, in file order. A damaged store is reported; it
        loads as empty. --verify adds, per record, whether its file is on
        disk with the recorded size, which is what a reload keeps.
        --json prints one JSON object: check_ok, version, body_length,
        stored_check, computed_check, record_count, read, decoding,
        file_bytes, and records, an array of objects with file_size,
        primary_id and secondary_id (40 upper-case hex digits), status,
        path_hex (the path's exact bytes in hex) and path (readable, below);
        with --verify also on_disk ("kept", "missing", "size_differs") and
        disk_size.

import  Reads JSON Lines from standard input, one record per line, with the
        keys file_size, primary_id, secondary_id, status and path_hex or path
        (both may be given when they agree; other keys are ignored, so
        `velmora-store dump --json F | jq -c '.records[]'` feeds back in), and
        writes FILE with those records in line order. Every line is checked
        first: on bad input (bad JSON, an id that is not 40 hex digits, a
        status above 255, a path of 260 bytes or more) the error names the
        line and FILE is left untouched. FILE is replaced in one step.

Readable paths: a store keeps paths as raw bytes in the system's 8-bit code
page. In "path" (and in dump's text output) bytes that form valid UTF-8 are
shown as text; every other byte, every control character, and a backslash
that is followed by an "x" are shown as \xNN (two hex digits). Other
backslashes stay as they are, so C:\Data\file.bin reads as itself. import
reads "path" the same way: \xNN with two hex digits is that byte, anything
else is itself (so a typed C:\x.bin is C:\x.bin). "path_hex" always gives
the exact bytes.

Exit status: 0 done, 1 bad usage or bad input, 2 FILE missing, unreadable or
not writable.
)";

int usage_error(std::ostream& err, const std::string& what) {
  err << "velmora-store: " << what << "\n" << "try: velmora-store --help\n";
  return 1;
}

}  // namespace

int run_inspector(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err) {
  if (args.empty()) return usage_error(err, "no command given");
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      out << usage;
      return 0;
    }
  }
  const std::string& command = args[0];
  dump_options options;
  std::vector<std::string> files;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (command == "dump" && a == "--json") {
      options.json = true;
    } else if (command == "dump" && a == "--verify") {
      options.verify = true;
    } else if (a == "--") {
      files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error(err, "unknown option " + a + " for " + command);
    } else {
      files.push_back(a);
    }
  }
  if (command != "dump" && command != "import")
    return usage_error(err, "unknown command " + command);
  if (files.size() != 1) return usage_error(err, command + " takes exactly one FILE");
  if (command == "dump") return dump_store(files[0], options, out, err);
  return import_store(files[0], in, err);
}

}  // namespace velmora::tools
