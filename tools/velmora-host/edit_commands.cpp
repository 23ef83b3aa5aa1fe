// The commands that change the list: add, remove, rename. Each works in one
// update and saves before it ends the update.
#include <cstdint>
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

}  // namespace

int run_add(host_context& context, const tools::invocation& call) {
  const tools::parsed_arguments& arguments = call.arguments;
  if (arguments.positional.empty()) return call.usage_error("no FILE given");
  std::uint64_t status = 0;
  if (arguments.has("--status") && !tools::parse_decimal(arguments.value("--status"), 255, status))
    return call.usage_error("--status needs a number from 0 to 255, not \"" +
                            arguments.value("--status") + "\"");
  id_options ids;
  std::string problem;
  if (!read_id_options(arguments, ids, problem)) return call.usage_error(problem);
  if (ids.given() > 0 && arguments.positional.size() > 1)
    return call.usage_error("--primary-id and --secondary-id name one FILE");

  struct file_entry {
    std::string path;
    file_ids ids;
  };
  // Every file is read before the module is loaded: a file that cannot be
  // listed stops the command before anything changes.
  std::vector<file_entry> files;
  for (const std::string& given : arguments.positional) {
    file_entry entry;
    entry.path = full_path(given);
    std::string error;
    if (!compute_file_ids(entry.path, entry.ids, error)) return call.failed(error);
    if (ids.primary) entry.ids.primary_id = *ids.primary;
    if (ids.secondary) entry.ids.secondary_id = *ids.secondary;
    files.push_back(std::move(entry));
  }

  attached_module module(call);
  if (!module.start(context.module_path)) return tools::exit_failed;
  update_bracket update(module.list());
  if (!begin_update(call, update)) return tools::exit_failed;
  int exit_code = tools::exit_ok;
  std::vector<saved_change> changes;
  for (const file_entry& file : files) {
    const HRESULT result = module.list()->AddFile(
        id_length, file.ids.primary_id.data(), id_length, file.ids.secondary_id.data(),
        file.ids.size, length_of(file.path), file.path.c_str(), static_cast<std::uint32_t>(status));
    if (FAILED(result)) {
      exit_code = call_failed(call, "AddFile", result,
                              result == E_FAIL ? file.path +
                                                     ": this primary id is listed already; that "
                                                     "record now has this path, its other values "
                                                     "stay as they were"
                                               : file.path);
      if (result == E_FAIL) changes.push_back(listed(file.ids.primary_id, file.path));
      continue;
    }
    changes.push_back(listed(file.ids.primary_id, file.path));
    store::rclist_item added;
    added.file_size = file.ids.size;
    added.primary_id = file.ids.primary_id;
    added.secondary_id = file.ids.secondary_id;
    added.status = static_cast<std::uint8_t>(status);
    added.path = file.path;
    print_record(call.out, "added", added);
  }
  return save(call, module, exit_code, changes);
}

int run_remove(host_context& context, const tools::invocation& call) {
  const tools::parsed_arguments& arguments = call.arguments;
  id_options ids;
  std::string problem;
  if (!read_id_options(arguments, ids, problem)) return call.usage_error(problem);
  if (ids.given() + (arguments.positional.empty() ? 0 : 1) != 1)
    return call.usage_error("give FILEs or exactly one identifier option");

  attached_module module(call);
  if (!module.start(context.module_path)) return tools::exit_failed;
  update_bracket update(module.list());
  if (!begin_update(call, update)) return tools::exit_failed;
  // The store file as the update found it, for what a removal leaves.
  store_location location;
  if (!ask_store_location(call, module.list(), location)) return tools::exit_failed;
  std::vector<store::rclist_item> before;
  read_store_file(location.path, before);
  int exit_code = tools::exit_ok;
  std::vector<saved_change> changes;
  if (ids.given() == 1) {
    const HRESULT result = ids.is_primary()
                               ? module.list()->RemoveByPrimaryId(id_length, ids.id().data())
                               : module.list()->RemoveBySecondaryId(id_length, ids.id().data());
    if (FAILED(result)) {
      exit_code = call_failed(call, ids.is_primary() ? "RemoveByPrimaryId" : "RemoveBySecondaryId",
                              result, "no record has this identifier");
    } else {
      call.out << "removed: " << tools::to_hex(ids.id()) << "\n";
      changes.push_back(removal(call, before,
                                {ids.is_primary() ? saved_change::kind::no_primary_id
                                                  : saved_change::kind::no_secondary_id,
                                 ids.id(), "", 0},
                                tools::to_hex(ids.id())));
    }
  }
  for (const std::string& given : arguments.positional) {
    const std::string path = full_path(given);
    const HRESULT result = module.list()->RemoveByPath(length_of(path), path.c_str());
    if (FAILED(result)) {
      exit_code = call_failed(call, "RemoveByPath", result, path + ": no record has this path");
      continue;
    }
    call.out << "removed: " << path << "\n";
    changes.push_back(removal(call, before, {saved_change::kind::no_path, {}, path, 0}, path));
  }
  return save(call, module, exit_code, changes);
}

int run_rename(host_context& context, const tools::invocation& call) {
  const tools::parsed_arguments& arguments = call.arguments;
  if (arguments.positional.size() != 2) return call.usage_error("give OLD and NEW");
  const std::string old_path = full_path(arguments.positional[0]);
  const std::string new_path = full_path(arguments.positional[1]);

  attached_module module(call);
  if (!module.start(context.module_path)) return tools::exit_failed;
  update_bracket update(module.list());
  if (!begin_update(call, update)) return tools::exit_failed;
  store_location location;
  if (!ask_store_location(call, module.list(), location)) return tools::exit_failed;
  std::vector<store::rclist_item> before;
  read_store_file(location.path, before);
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
