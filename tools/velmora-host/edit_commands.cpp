// The commands that change the list: add, remove, rename. Each works in one
// update and saves before it ends the update.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/exit_status.h"
#include "tools/common/hex_text.h"
#include "tools/common/strict_number.h"
#include "tools/velmora-host/command_runs.h"
#include "tools/velmora-host/command_support.h"
#include "tools/velmora-host/file_ids.h"
#include "tools/velmora-host/store_file.h"
#include "tools/velmora-host/store_location.h"

namespace velmora::host_tool {

namespace {

// Save, then a look at the store file itself, still inside the update so
// that no other editor changes it meanwhile: Save's S_OK says nothing of
// what reached the disk. Then "saved". A command that changed nothing (every
// call was refused) writes nothing, and says nothing of a save.
int save(const tools::invocation& call, const attached_module& module, int status,
         const std::vector<saved_change>& changes) {
  if (changes.empty()) return status;
  const HRESULT saved = module.list()->Save();
  if (FAILED(saved)) return call_failed(call, "Save", saved, "the store was not written");
  store_location location;
  if (!ask_store_location(call, module.list(), location)) return tools::exit_failed;
  if (!check_saved(call, location.path, changes)) return tools::exit_failed;
  call.out << "saved\n";
  return status;
}

saved_change listed(const store::res_id& primary_id, const std::string& path) {
  return {saved_change::kind::listed, primary_id, path};
}

// A removal of `change`'s key from a store that may hold several records
// with it (an import with --allow-shared-keys writes such stores): one goes,
// the others stay, and that is said rather than taken for a failed save.
saved_change removal(const tools::invocation& call, const std::vector<store::rclist_item>& before,
                     saved_change change, const std::string& key) {
  const std::size_t held = records_with_key(before, change);
  change.left = held > 1 ? held - 1 : 0;
  if (change.left > 0)
    call.out << "note: " << held << " records with " << key << " were listed; one is removed, "
             << change.left << " stay\n";
  return change;
}

// The module attached and one update open for the length of a command; the
// update ends before the module goes.
class editing_module {
 public:
  explicit editing_module(const tools::invocation& call) : call_(call), module_(call) {}

  // False, after a message through the call, when the module did not start
  // or BeginUpdate refused.
  bool start(const std::string& module_path) {
    if (!module_.start(module_path)) return false;
    update_.emplace(module_.list());
    return begin_update(call_, *update_);
  }

  // The store file's records as the update found them, for what a removal
  // leaves; false after a message when the module does not say where its
  // store lies.
  bool records_before(std::vector<store::rclist_item>& before) const {
    store_location location;
    if (!ask_store_location(call_, module_.list(), location)) return false;
    read_store_file(location.path, before);
    return true;
  }

  const attached_module& module() const noexcept { return module_; }

 private:
  const tools::invocation& call_;
  attached_module module_;
  std::optional<update_bracket> update_;
};

// One removal by the identifier option that was given, said; its change
// joins `changes`. Returns exit_ok, or exit_failed after a message when the
// module refused it.
int remove_by_id(const tools::invocation& call, const attached_module& module,
                 const id_options& ids, const std::vector<store::rclist_item>& before,
                 std::vector<saved_change>& changes) {
  const HRESULT result = ids.is_primary()
                             ? module.list()->RemoveByPrimaryId(id_length, ids.id().data())
                             : module.list()->RemoveBySecondaryId(id_length, ids.id().data());
  if (FAILED(result))
    return call_failed(call, ids.is_primary() ? "RemoveByPrimaryId" : "RemoveBySecondaryId", result,
                       "no record has this identifier");
  call.out << "removed: " << tools::to_hex(ids.id()) << "\n";
  const saved_change::kind gone =
      ids.is_primary() ? saved_change::kind::no_primary_id : saved_change::kind::no_secondary_id;
  changes.push_back(removal(call, before, {gone, ids.id(), "", 0}, tools::to_hex(ids.id())));
  return tools::exit_ok;
}

// The same by a (full) path.
int remove_by_path(const tools::invocation& call, const attached_module& module,
                   const std::string& path, const std::vector<store::rclist_item>& before,
                   std::vector<saved_change>& changes) {
  const HRESULT result = module.list()->RemoveByPath(length_of(path), path.c_str());
  if (FAILED(result))
    return call_failed(call, "RemoveByPath", result, path + ": no record has this path");
  call.out << "removed: " << path << "\n";
  changes.push_back(removal(call, before, {saved_change::kind::no_path, {}, path, 0}, path));
  return tools::exit_ok;
}

// The options of add, which every FILE shares.
struct add_options {
  std::uint64_t status = 0;
  id_options ids;
};

// exit_ok, or the status of the usage error that the command line makes.
int read_add_options(const tools::invocation& call, add_options& options) {
  const tools::parsed_arguments& arguments = call.arguments;
  if (arguments.positional.empty()) return call.usage_error("no FILE given");
  if (arguments.has("--status") &&
      !tools::parse_decimal(arguments.value("--status"), 255, options.status))
    return call.usage_error("--status needs a number from 0 to 255, not \"" +
                            arguments.value("--status") + "\"");
  if (!read_id_options(call, options.ids)) return tools::exit_usage;
  if (options.ids.given() > 0 && arguments.positional.size() > 1)
    return call.usage_error("--primary-id and --secondary-id name one FILE");
  return tools::exit_ok;
}

struct file_entry {
  std::string path;
  file_ids ids;
};

// Every file is read before the module is loaded: a file that cannot be
// listed stops the command before anything changes. False after a message.
bool read_files(const tools::invocation& call, const id_options& ids,
                std::vector<file_entry>& files) {
  for (const std::string& given : call.arguments.positional) {
    file_entry entry;
    entry.path = full_path(given);
    std::string error;
    if (!compute_file_ids(entry.path, entry.ids, error)) {
      call.failed(error);
      return false;
    }
    if (ids.primary) entry.ids.primary_id = *ids.primary;
    if (ids.secondary) entry.ids.secondary_id = *ids.secondary;
    files.push_back(std::move(entry));
  }
  return true;
}

// One AddFile, said; the change it makes, if any, joins `changes`. Returns
// exit_ok, or exit_failed after a message when the module refused it.
int add_file(const tools::invocation& call, const attached_module& module, const file_entry& file,
             std::uint64_t status, std::vector<saved_change>& changes) {
  const HRESULT result = module.list()->AddFile(
      id_length, file.ids.primary_id.data(), id_length, file.ids.secondary_id.data(), file.ids.size,
      length_of(file.path), file.path.c_str(), static_cast<std::uint32_t>(status));
  if (FAILED(result)) {
    const int failed =
        call_failed(call, "AddFile", result,
                    result == E_FAIL ? file.path +
                                           ": this primary id is listed already; that record now "
                                           "has this path, its other values stay as they were"
                                     : file.path);
    if (result == E_FAIL) changes.push_back(listed(file.ids.primary_id, file.path));
    return failed;
  }
  changes.push_back(listed(file.ids.primary_id, file.path));
  store::rclist_item added;
  added.file_size = file.ids.size;
  added.primary_id = file.ids.primary_id;
  added.secondary_id = file.ids.secondary_id;
  added.status = static_cast<std::uint8_t>(status);
  added.path = file.path;
  print_record(call.out, "added", added);
  return tools::exit_ok;
}

}  // namespace

int run_add(host_context& context, const tools::invocation& call) {
  add_options options;
  if (const int usage = read_add_options(call, options); usage != tools::exit_ok) return usage;
  std::vector<file_entry> files;
  if (!read_files(call, options.ids, files)) return tools::exit_failed;

  editing_module editing(call);
  if (!editing.start(context.module_path)) return tools::exit_failed;
  const attached_module& module = editing.module();
  int exit_code = tools::exit_ok;
  std::vector<saved_change> changes;
  for (const file_entry& file : files) {
    if (add_file(call, module, file, options.status, changes) != tools::exit_ok)
      exit_code = tools::exit_failed;
  }
  return save(call, module, exit_code, changes);
}

int run_remove(host_context& context, const tools::invocation& call) {
  const tools::parsed_arguments& arguments = call.arguments;
  id_options ids;
  if (!read_id_options(call, ids)) return tools::exit_usage;
  if (ids.given() + (arguments.positional.empty() ? 0 : 1) != 1)
    return call.usage_error("give FILEs or exactly one identifier option");

  editing_module editing(call);
  if (!editing.start(context.module_path)) return tools::exit_failed;
  const attached_module& module = editing.module();
  std::vector<store::rclist_item> before;
  if (!editing.records_before(before)) return tools::exit_failed;
  int exit_code = tools::exit_ok;
  std::vector<saved_change> changes;
  if (ids.given() == 1 && remove_by_id(call, module, ids, before, changes) != tools::exit_ok)
    exit_code = tools::exit_failed;
  for (const std::string& given : arguments.positional) {
    if (remove_by_path(call, module, full_path(given), before, changes) != tools::exit_ok)
      exit_code = tools::exit_failed;
  }
  return save(call, module, exit_code, changes);
}

int run_rename(host_context& context, const tools::invocation& call) {
  const tools::parsed_arguments& arguments = call.arguments;
  if (arguments.positional.size() != 2) return call.usage_error("give OLD and NEW");
  const std::string old_path = full_path(arguments.positional[0]);
  const std::string new_path = full_path(arguments.positional[1]);

  editing_module editing(call);
  if (!editing.start(context.module_path)) return tools::exit_failed;
  const attached_module& module = editing.module();
  std::vector<store::rclist_item> before;
  if (!editing.records_before(before)) return tools::exit_failed;
  const HRESULT result = module.list()->RenamePath(length_of(old_path), old_path.c_str(),
                                                   length_of(new_path), new_path.c_str());
  if (FAILED(result))
    return call_failed(call, "RenamePath", result,
                       old_path + ": no record has this path, or the new path cannot be stored");
  call.out << "renamed: " << old_path << " -> " << new_path << "\n";
  std::vector<saved_change> changes = {{saved_change::kind::path_listed, {}, new_path}};
  if (old_path != new_path)
    changes.push_back(removal(call, before, {saved_change::kind::no_path, {}, old_path, 0}, old_path));
  return save(call, module, tools::exit_ok, changes);
}

}  // namespace velmora::host_tool
