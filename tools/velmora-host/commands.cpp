#include "tools/velmora-host/commands.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/content_hash.h"
#include "tools/velmora-host/command_line.h"
#include "tools/velmora-host/file_ids.h"
#include "tools/velmora-host/hex_id.h"
#include "tools/velmora-host/hresult_text.h"
#include "tools/velmora-host/module_session.h"
#include "tools/velmora-host/sinks.h"
#include "tools/velmora-host/store_location.h"

namespace velmora::host_tool {

namespace {

constexpr std::uint32_t id_length = 20;

int usage_error(const char* name, const std::string& problem, const char* usage) {
  std::cerr << "velmora-host " << name << ": " << problem << "\nusage: velmora-host " << usage
            << "\n(velmora-host " << name << " --help tells more)\n";
  return exit_usage;
}

int call_failed(const char* name, const char* call, HRESULT result, const std::string& hint) {
  std::cerr << "velmora-host " << name << ": " << call << " failed with "
            << describe_hresult(result) << (hint.empty() ? "" : ": " + hint) << "\n";
  return exit_failed;
}

int step_failed(const char* name, const std::string& problem) {
  std::cerr << "velmora-host " << name << ": " << problem << "\n";
  return exit_failed;
}

// Paths reach the store as full paths, so the same file always has one key.
std::string full_path(const std::string& path) {
  return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
}

std::uint32_t length_of(const std::string& text) { return static_cast<std::uint32_t>(text.size()); }

const std::uint8_t* bytes_of(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The module loaded and a plug-in attached for the length of one command.
struct attached_module {
  module_session session;
  com::CComPtr<IP2pLocalFileList> list;
  com::CComPtr<IP2pUploadResProvider> provider;

  bool start(const char* name, const std::string& module_path) {
    std::string error;
    if (!session.start(module_path, error)) {
      step_failed(name, error);
      return false;
    }
    list = session.list_service();
    provider = session.provider();
    if (!list || !provider) {
      step_failed(name, "the plug-in published no list service or no upload provider");
      return false;
    }
    return true;
  }

  ~attached_module() {
    list.reset();
    provider.reset();
    if (session.finish() != S_OK)
      std::cerr << "velmora-host: warning: the module still held objects when it was unloaded\n";
  }
};

// BeginUpdate ... EndUpdate around one command's edits and lookups.
class update_bracket {
 public:
  explicit update_bracket(IP2pLocalFileList* list) : list_(list) { list_->BeginUpdate(); }
  ~update_bracket() { list_->EndUpdate(); }
  update_bracket(const update_bracket&) = delete;
  update_bracket& operator=(const update_bracket&) = delete;

 private:
  IP2pLocalFileList* list_;
};

// An id option: absent (true, `given` false), valid, or a usage error.
bool read_id_option(const parsed_arguments& parsed, const char* option, res_id_bytes& id,
                    bool& given, std::string& problem) {
  given = parsed.has(option);
  if (!given) return true;
  if (parse_hex_id(parsed.value(option), id)) return true;
  problem = std::string(option) + " needs 40 hexadecimal digits";
  return false;
}

template <class Object, class Interface>
com::CComPtr<Object> make_object(Interface*& as_interface) {
  com::CComObject<Object>* made = nullptr;
  if (FAILED(com::CComObject<Object>::CreateInstance(&made))) return {};
  com::CComPtr<Object> object(made);
  as_interface = made;
  return object;
}

void print_record(const std::string& primary, const std::string& secondary, std::uint64_t size,
                  std::uint32_t status, const std::string& path) {
  std::cout << "record: " << path << " (" << size << " bytes, status " << status << ", primary "
            << primary << ", secondary " << secondary << ")\n";
}

// ---------------------------------------------------------------------------

constexpr char add_usage[] =
    "add [--status N] [--primary-id HEX] [--secondary-id HEX] FILE...";

int run_add(const std::string& module_path, const std::vector<std::string>& arguments) {
  const auto parsed = parse_arguments(arguments, {"--status", "--primary-id", "--secondary-id"});
  if (parsed.help) {
    std::cout << "usage: velmora-host " << add_usage << "\n\n"
              << "Lists each FILE (as its full path) with its size, two identifiers and a status,\n"
              << "in one update: BeginUpdate, AddFile for every file, Save, EndUpdate.\n"
              << "  --status N          the record's status, 0 to 255 (default 0)\n"
              << "  --primary-id HEX    40 hex digits instead of the default (one FILE only)\n"
              << "  --secondary-id HEX  40 hex digits instead of the default (one FILE only)\n"
              << "By default the identifiers come from the content, through SHA-1 computed by\n"
              << platform::sha1_provider_name() << ":\n"
              << "  primary id   SHA-1 of the whole file;\n"
              << "  secondary id SHA-1 of the concatenated SHA-1s of its 256 KiB blocks.\n"
              << "A file whose primary id is listed already gets the new path (AddFile then\n"
              << "reports E_FAIL, and the command exits with 1 after saving the others).\n";
    return exit_ok;
  }
  if (!parsed.error.empty()) return usage_error("add", parsed.error, add_usage);
  if (parsed.positional.empty()) return usage_error("add", "no FILE given", add_usage);
  unsigned long status = 0;
  if (parsed.has("--status")) {
    const std::string& text = parsed.value("--status");
    char* end = nullptr;
    status = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || status > 255)
      return usage_error("add", "--status needs a number from 0 to 255", add_usage);
  }
  res_id_bytes primary{}, secondary{};
  bool primary_given = false, secondary_given = false;
  std::string problem;
  if (!read_id_option(parsed, "--primary-id", primary, primary_given, problem) ||
      !read_id_option(parsed, "--secondary-id", secondary, secondary_given, problem))
    return usage_error("add", problem, add_usage);
  if ((primary_given || secondary_given) && parsed.positional.size() > 1)
    return usage_error("add", "--primary-id and --secondary-id name one FILE", add_usage);

  struct file_entry {
    std::string path;
    file_ids ids;
  };
  std::vector<file_entry> files;
  for (const std::string& given : parsed.positional) {
    file_entry entry;
    entry.path = full_path(given);
    std::string error;
    if (!compute_file_ids(entry.path, entry.ids, error)) return step_failed("add", error);
    if (primary_given) entry.ids.primary_id = primary;
    if (secondary_given) entry.ids.secondary_id = secondary;
    files.push_back(std::move(entry));
  }

  attached_module module;
  if (!module.start("add", module_path)) return exit_failed;
  int exit_code = exit_ok;
  update_bracket update(module.list.get());
  for (const file_entry& file : files) {
    const HRESULT result = module.list->AddFile(
        id_length, file.ids.primary_id.data(), id_length, file.ids.secondary_id.data(),
        file.ids.size, length_of(file.path), file.path.c_str(), static_cast<std::uint32_t>(status));
    if (FAILED(result)) {
      exit_code = call_failed("add", "AddFile", result,
                              result == E_FAIL ? file.path +
                                                     ": this primary id is listed already; that "
                                                     "record now has this path, its other values "
                                                     "stay as they were"
                                               : file.path);
      continue;
    }
    std::cout << "added: " << file.path << " (" << file.ids.size << " bytes, status " << status
              << ", primary " << to_hex(file.ids.primary_id) << ", secondary "
              << to_hex(file.ids.secondary_id) << ")\n";
  }
  const HRESULT saved = module.list->Save();
  if (FAILED(saved)) return call_failed("add", "Save", saved, "the store was not written");
  std::cout << "saved\n";
  return exit_code;
}

// ---------------------------------------------------------------------------

constexpr char remove_usage[] = "remove (FILE... | --primary-id HEX | --secondary-id HEX)";

int run_remove(const std::string& module_path, const std::vector<std::string>& arguments) {
  const auto parsed = parse_arguments(arguments, {"--primary-id", "--secondary-id"});
  if (parsed.help) {
    std::cout << "usage: velmora-host " << remove_usage << "\n\n"
              << "Takes records off the list, by the full path of each FILE (RemoveByPath) or by\n"
              << "one identifier (RemoveByPrimaryId, RemoveBySecondaryId), then saves the store,\n"
              << "all in one update. The files themselves are not touched.\n";
    return exit_ok;
  }
  if (!parsed.error.empty()) return usage_error("remove", parsed.error, remove_usage);
  res_id_bytes id{};
  bool primary_given = false, secondary_given = false;
  std::string problem;
  if (!read_id_option(parsed, "--primary-id", id, primary_given, problem) ||
      !read_id_option(parsed, "--secondary-id", id, secondary_given, problem))
    return usage_error("remove", problem, remove_usage);
  const int ways = (primary_given ? 1 : 0) + (secondary_given ? 1 : 0) +
                   (parsed.positional.empty() ? 0 : 1);
  if (ways != 1)
    return usage_error("remove", "give FILEs or exactly one identifier option", remove_usage);

  attached_module module;
  if (!module.start("remove", module_path)) return exit_failed;
  int exit_code = exit_ok;
  update_bracket update(module.list.get());
  if (parsed.positional.empty()) {
    const HRESULT result = primary_given ? module.list->RemoveByPrimaryId(id_length, id.data())
                                         : module.list->RemoveBySecondaryId(id_length, id.data());
    const char* call = primary_given ? "RemoveByPrimaryId" : "RemoveBySecondaryId";
    if (FAILED(result)) {
      exit_code = call_failed("remove", call, result, "no record has this identifier");
    } else {
      std::cout << "removed: " << to_hex(id) << "\n";
    }
  }
  for (const std::string& given : parsed.positional) {
    const std::string path = full_path(given);
    const HRESULT result = module.list->RemoveByPath(length_of(path), path.c_str());
    if (FAILED(result)) {
      exit_code = call_failed("remove", "RemoveByPath", result, path + ": no record has this path");
      continue;
    }
    std::cout << "removed: " << path << "\n";
  }
  const HRESULT saved = module.list->Save();
  if (FAILED(saved)) return call_failed("remove", "Save", saved, "the store was not written");
  std::cout << "saved\n";
  return exit_code;
}

// ---------------------------------------------------------------------------

constexpr char rename_usage[] = "rename OLD NEW";

int run_rename(const std::string& module_path, const std::vector<std::string>& arguments) {
  const auto parsed = parse_arguments(arguments, {});
  if (parsed.help) {
    std::cout << "usage: velmora-host " << rename_usage << "\n\n"
              << "Gives the record listed under the full path OLD the full path NEW (RenamePath),\n"
              << "then saves the store, in one update. Moves no file: do that yourself.\n";
    return exit_ok;
  }
  if (!parsed.error.empty()) return usage_error("rename", parsed.error, rename_usage);
  if (parsed.positional.size() != 2) return usage_error("rename", "give OLD and NEW", rename_usage);
  const std::string old_path = full_path(parsed.positional[0]);
  const std::string new_path = full_path(parsed.positional[1]);

  attached_module module;
  if (!module.start("rename", module_path)) return exit_failed;
  update_bracket update(module.list.get());
  const HRESULT result = module.list->RenamePath(length_of(old_path), old_path.c_str(),
                                                 length_of(new_path), new_path.c_str());
  if (FAILED(result))
    return call_failed("rename", "RenamePath", result,
                       old_path + ": no record has this path, or the new path cannot be stored");
  const HRESULT saved = module.list->Save();
  if (FAILED(saved)) return call_failed("rename", "Save", saved, "the store was not written");
  std::cout << "renamed: " << old_path << " -> " << new_path << "\n";
  return exit_ok;
}

// ---------------------------------------------------------------------------

constexpr char query_usage[] = "query (FILE | --primary-id HEX | --secondary-id HEX)";

int run_query(const std::string& module_path, const std::vector<std::string>& arguments) {
  const auto parsed = parse_arguments(arguments, {"--primary-id", "--secondary-id"});
  if (parsed.help) {
    std::cout << "usage: velmora-host " << query_usage << "\n\n"
              << "Prints the record listed under the full path of FILE (QueryByPath) or under one\n"
              << "identifier (QueryByPrimaryId, QueryBySecondaryId): its path, size, status and\n"
              << "both identifiers. Exits with 1 when no record matches.\n";
    return exit_ok;
  }
  if (!parsed.error.empty()) return usage_error("query", parsed.error, query_usage);
  res_id_bytes id{};
  bool primary_given = false, secondary_given = false;
  std::string problem;
  if (!read_id_option(parsed, "--primary-id", id, primary_given, problem) ||
      !read_id_option(parsed, "--secondary-id", id, secondary_given, problem))
    return usage_error("query", problem, query_usage);
  const int ways = (primary_given ? 1 : 0) + (secondary_given ? 1 : 0) +
                   static_cast<int>(parsed.positional.size());
  if (ways != 1) return usage_error("query", "give one FILE or one identifier option", query_usage);

  attached_module module;
  if (!module.start("query", module_path)) return exit_failed;
  IDataSink* first_sink = nullptr;
  IDataSink* second_sink = nullptr;
  auto first = make_object<CDataSink>(first_sink);
  auto second = make_object<CDataSink>(second_sink);
  if (!first || !second) return call_failed("query", "making the sinks", E_OUTOFMEMORY, "");
  std::uint64_t size = 0;
  std::uint32_t status = 0;
  update_bracket update(module.list.get());
  if (!parsed.positional.empty()) {
    const std::string path = full_path(parsed.positional[0]);
    // first: the secondary id, second: the primary id.
    const HRESULT result = module.list->QueryByPath(first_sink, second_sink, &size,
                                                    length_of(path), path.c_str(), &status);
    if (FAILED(result))
      return call_failed("query", "QueryByPath", result, path + ": no record has this path");
    print_record(to_hex(bytes_of(second->data), second->data.size()),
                 to_hex(bytes_of(first->data), first->data.size()), size, status, path);
    return exit_ok;
  }
  // first: the other identifier, second: the path.
  const HRESULT result =
      primary_given
          ? module.list->QueryByPrimaryId(id_length, id.data(), first_sink, &size, second_sink,
                                          &status)
          : module.list->QueryBySecondaryId(id_length, id.data(), first_sink, &size, second_sink,
                                            &status);
  if (FAILED(result))
    return call_failed("query", primary_given ? "QueryByPrimaryId" : "QueryBySecondaryId", result,
                       to_hex(id) + ": no record has this identifier");
  const std::string other = to_hex(bytes_of(first->data), first->data.size());
  if (primary_given) {
    print_record(to_hex(id), other, size, status, second->data);
  } else {
    print_record(other, to_hex(id), size, status, second->data);
  }
  return exit_ok;
}

// ---------------------------------------------------------------------------

constexpr char shareable_usage[] = "shareable";

int run_shareable(const std::string& module_path, const std::vector<std::string>& arguments) {
  const auto parsed = parse_arguments(arguments, {});
  if (parsed.help) {
    std::cout << "usage: velmora-host " << shareable_usage << "\n\n"
              << "Lists what the upload provider offers (EnumResources): every listed file that\n"
              << "is on disk with its recorded size, in list order, one line each, then a count.\n";
    return exit_ok;
  }
  if (!parsed.error.empty()) return usage_error("shareable", parsed.error, shareable_usage);
  if (!parsed.positional.empty())
    return usage_error("shareable", "takes no arguments", shareable_usage);

  attached_module module;
  if (!module.start("shareable", module_path)) return exit_failed;
  IP2pUploadResSink* sink_interface = nullptr;
  auto sink = make_object<CResourceSink>(sink_interface);
  if (!sink) return call_failed("shareable", "making the sink", E_OUTOFMEMORY, "");
  const HRESULT result = module.provider->EnumResources(sink_interface);
  if (FAILED(result)) return call_failed("shareable", "EnumResources", result, "");
  for (const shareable_file& file : sink->files) {
    std::cout << "shareable: " << file.path << " (" << file.size << " bytes, primary "
              << to_hex(file.primary_id) << ", secondary " << to_hex(file.secondary_id)
              << ", status flags " << file.status_is_0 << " " << file.status_is_1 << ")\n";
  }
  std::cout << sink->files.size() << " shareable file(s)\n";
  return exit_ok;
}

// ---------------------------------------------------------------------------

constexpr char open_usage[] = "open (--primary-id HEX | --secondary-id HEX) [--out FILE]";

int run_open(const std::string& module_path, const std::vector<std::string>& arguments) {
  const auto parsed = parse_arguments(arguments, {"--primary-id", "--secondary-id", "--out"});
  if (parsed.help) {
    std::cout << "usage: velmora-host " << open_usage << "\n\n"
              << "Opens a listed file through the upload provider (OpenByPrimaryId or\n"
              << "OpenBySecondaryId), which opens it with the host's file service and hands back\n"
              << "the host's own opened-file object; the host then reads every byte through it\n"
              << "and prints how many there were and their SHA-1.\n"
              << "  --out FILE  also writes the bytes read to FILE\n";
    return exit_ok;
  }
  if (!parsed.error.empty()) return usage_error("open", parsed.error, open_usage);
  res_id_bytes id{};
  bool primary_given = false, secondary_given = false;
  std::string problem;
  if (!read_id_option(parsed, "--primary-id", id, primary_given, problem) ||
      !read_id_option(parsed, "--secondary-id", id, secondary_given, problem))
    return usage_error("open", problem, open_usage);
  if ((primary_given ? 1 : 0) + (secondary_given ? 1 : 0) != 1 || !parsed.positional.empty())
    return usage_error("open", "give exactly one identifier option", open_usage);

  std::ofstream out;
  if (parsed.has("--out")) {
    out.open(parsed.value("--out"), std::ios::binary | std::ios::trunc);
    if (!out) return step_failed("open", "cannot write " + parsed.value("--out"));
  }

  attached_module module;
  if (!module.start("open", module_path)) return exit_failed;
  com::CComPtr<IP2pUploadRes> resource;
  const HRESULT result =
      primary_given ? module.provider->OpenByPrimaryId(id_length, id.data(), 0, resource.put())
                    : module.provider->OpenBySecondaryId(id_length, id.data(), 0, resource.put());
  if (FAILED(result) || !resource)
    return call_failed("open", primary_given ? "OpenByPrimaryId" : "OpenBySecondaryId",
                       FAILED(result) ? result : E_POINTER,
                       to_hex(id) +
                           ": not listed, not openable, or its size differs from the recorded one");
  com::CComPtr<IHostFileReader> reader;
  const HRESULT asked = resource->QueryInterface(IID_IHostFileReader, reader.put_void());
  if (FAILED(asked))
    return call_failed("open", "QueryInterface(IHostFileReader)", asked,
                       "the opened resource is not this host's own file");

  platform::sha1_hasher hasher;
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    std::uint32_t got = 0;
    const HRESULT read = reader->Read(total, static_cast<std::uint32_t>(buffer.size()),
                                      buffer.data(), &got);
    if (FAILED(read)) return call_failed("open", "IHostFileReader::Read", read, "");
    if (got == 0) break;
    hasher.update(buffer.data(), got);
    if (out.is_open()) out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(got));
    total += got;
  }
  platform::sha1_digest digest{};
  if (!hasher.finish(digest))
    return step_failed("open", std::string("SHA-1 failed in ") + platform::sha1_provider_name());
  if (out.is_open()) {
    out.close();
    if (!out) return step_failed("open", "cannot write " + parsed.value("--out"));
  }
  std::cout << "opened: " << to_hex(id) << " (" << total << " bytes, SHA-1 "
            << to_hex(digest.data(), digest.size()) << ")"
            << (parsed.has("--out") ? ", copied to " + parsed.value("--out") : std::string())
            << "\n";
  return exit_ok;
}

// ---------------------------------------------------------------------------

constexpr char where_usage[] = "where";

int run_where(const std::string& module_path, const std::vector<std::string>& arguments) {
  const auto parsed = parse_arguments(arguments, {});
  if (parsed.help) {
    std::cout << "usage: velmora-host " << where_usage << "\n\n"
              << "Attaches the plug-in (which places the store and loads it), then prints where\n"
              << "the store file lies: cid_store.dat in the system directory while the module can\n"
              << "have it there and its version is at most 256, else beside the host's executable.\n"
              << "On Linux the system directory is $VELMORA_SYSTEM_DIR, or /var/lib/velmora.\n"
              << "Exits with 1 when the file is not there.\n";
    return exit_ok;
  }
  if (!parsed.error.empty()) return usage_error("where", parsed.error, where_usage);
  if (!parsed.positional.empty()) return usage_error("where", "takes no arguments", where_usage);
  {
    attached_module module;
    if (!module.start("where", module_path)) return exit_failed;
  }
  const store_location location = locate_store();
  std::cout << "store: " << location.path << " ("
            << (location.in_system_directory ? "system directory" : "executable's directory")
            << (location.exists ? ")" : ", missing)") << "\n";
  return location.exists ? exit_ok : exit_failed;
}

}  // namespace

const std::vector<command>& commands() {
  static const std::vector<command> all = {
      {"add", "list files with their size and identifiers, and save", &run_add},
      {"remove", "take records off the list by path or identifier, and save", &run_remove},
      {"rename", "give a listed record a new path, and save", &run_rename},
      {"query", "print the record of a path or an identifier", &run_query},
      {"shareable", "list the files that the upload provider offers", &run_shareable},
      {"open", "open a listed file through the upload provider and read it", &run_open},
      {"where", "print where the store file lies", &run_where},
  };
  return all;
}

}  // namespace velmora::host_tool
