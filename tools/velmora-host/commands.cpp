// The table of velmora-host's commands: name, usage, summary, help, options
// and the function that runs each.
#include "tools/velmora-host/commands.h"

#include <string>

#include "platform/content_hash.h"
#include "tools/velmora-host/command_runs.h"
#include "tools/velmora-host/command_support.h"

namespace velmora::host_tool {

namespace {

const tools::option_spec json_option = {"--json", nullptr, "print JSON instead of text"};

std::string add_help() {
  return std::string(
             "Lists each FILE (as its full path) with its size, two identifiers and a status,\n"
             "in one update: BeginUpdate, AddFile for every file, Save, EndUpdate. Only\n"
             "regular files can be listed: a directory, a FIFO or a device is refused, with\n"
             "what it is, before anything changes.\n"
             "By default the identifiers come from the content, through SHA-1 computed by\n") +
         platform::sha1_provider_name() +
         ":\n"
         "  primary id   SHA-1 of the whole file;\n"
         "  secondary id SHA-1 of the concatenated SHA-1s of its 256 KiB blocks.\n"
         "A file whose primary id is listed already gets the new path (AddFile then\n"
         "reports E_FAIL, and the command exits with 1 after saving the others).\n";
}

}  // namespace

const std::vector<host_command>& commands() {
  static const std::vector<host_command> all = {
      {"add",
       "add [--status N] [--primary-id HEX] [--secondary-id HEX] FILE...",
       "list files with their size and identifiers, and save",
       add_help(),
       {{"--status", "N", "the record's status, 0 to 255 (default 0)"},
        {"--primary-id", "HEX", "40 hex digits instead of the default (one FILE only)"},
        {"--secondary-id", "HEX", "40 hex digits instead of the default (one FILE only)"}},
       &run_add},
      {"remove",
       "remove (FILE... | --primary-id HEX | --secondary-id HEX)",
       "take records off the list by path or identifier, and save",
       "Takes records off the list, by the full path of each FILE (RemoveByPath) or by\n"
       "one identifier (RemoveByPrimaryId, RemoveBySecondaryId), then saves the store,\n"
       "all in one update. The files themselves are not touched.\n",
       {primary_id_option, secondary_id_option},
       &run_remove},
      {"rename",
       "rename OLD NEW",
       "give a listed record a new path, and save",
       "Gives the record listed under the full path OLD the full path NEW (RenamePath),\n"
       "then saves the store, in one update. Moves no file: do that yourself.\n",
       {},
       &run_rename},
      {"query",
       "query [--json] (FILE | --primary-id HEX | --secondary-id HEX)",
       "print the record of a path or an identifier",
       "Prints the record listed under the full path of FILE (QueryByPath) or under one\n"
       "identifier (QueryByPrimaryId, QueryBySecondaryId): its path, size, status and\n"
       "both identifiers. --json prints it as one JSON object with the keys of\n"
       "velmora-store dump --json (so velmora-store import reads it back). Exits with 1\n"
       "when no record matches.\n",
       {json_option, primary_id_option, secondary_id_option},
       &run_query},
      {"why",
       "why [--json] PATH",
       "tell whether a file is offered, and if not, why",
       "Tells whether the upload provider offers the file at PATH\n"
       "(EnumResources), and when it does not, why, from the store file the module\n"
       "loaded: it is not listed; it is listed but no file is on disk; it is listed\n"
       "with another size than the file has (a load drops such records); or the store\n"
       "is damaged (it loads as empty, or loses the records after the damage).\n"
       "A path of 260 bytes or more cannot be stored; a FIFO, a device or a directory\n"
       "is never listed: why says so. PATH is looked for as given, since the store\n"
       "keeps paths as the host gave them; a relative PATH that is not listed so is\n"
       "looked for as its full path too (velmora-host add lists full paths).\n"
       "--json prints one object: path, path_hex, offered, reason (offered, not_listed,\n"
       "missing_on_disk, size_differs, unknown_on_disk (the file cannot be checked\n"
       "now), damaged_store, store_missing, store_unreadable, unstorable,\n"
       "not_regular, other), text, store, damage (the damage's token, or\n"
       "null), record (or null) and disk_size (or null). Exits with 0 when the file is\n"
       "offered, 1 when it is not.\n",
       {json_option},
       &run_why},
      {"shareable",
       "shareable [--json]",
       "list the files that the upload provider offers",
       "Lists what the upload provider offers (EnumResources): every listed file that\n"
       "is on disk with its recorded size, in list order, one line each, then a count.\n"
       "--json prints one object: count, and files, an array of objects with file_size,\n"
       "primary_id, secondary_id, status_is_0, status_is_1, path_hex and path.\n",
       {json_option},
       &run_shareable},
      {"open",
       "open (--primary-id HEX | --secondary-id HEX) [--out FILE]",
       "open a listed file through the upload provider and read it",
       "Opens a listed file through the upload provider (OpenByPrimaryId or\n"
       "OpenBySecondaryId), which opens it with the host's file service and hands back\n"
       "the host's own opened-file object; the host then reads every byte through it\n"
       "and prints how many there were and their SHA-1.\n",
       {primary_id_option,
        secondary_id_option,
        {"--out", "FILE", "also write the bytes read to FILE"}},
       &run_open},
      {"where",
       "where [--json]",
       "print where the store file lies, and who may share it",
       "Attaches the plug-in (which places the store and loads it), then prints where\n"
       "the store file lies: cid_store.dat in the system directory while the module can\n"
       "have it there and its version is at most 256, else beside the host's executable;\n"
       "whether the named mutex serialises the editors; why the system directory or the\n"
       "mutex is not used; and on Linux who may share the store: its directory's group\n"
       "when the directory has its set-group-id bit, else its owner alone, and why\n"
       "another user's host cannot use it; and the module loaded, with its version.\n"
       "On Linux the system directory is $VELMORA_SYSTEM_DIR, or /var/lib/velmora.\n"
       "Also whether the named mutex serialises the editors of every process or of\n"
       "this logon session's only, the session (Windows; services run in session 0),\n"
       "and whether Windows sends this process's writes to its user's VirtualStore.\n"
       "--json prints one object: store, location (system_directory or\n"
       "executable_directory), exists, serialised, every_session, session (or null),\n"
       "note (or null), sharing (or null), module and module_version.\n"
       "Exits with 1 when the file is not there.\n",
       {json_option},
       &run_where},
  };
  return all;
}

}  // namespace velmora::host_tool
