// why: whether the upload provider offers a file, and when it does not, what
// in the store file keeps it from doing so.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/regular_file.h"
#include "platform/system_error.h"
#include "store/file_check.h"
#include "store/store_format.h"
#include "store/store_load.h"
#include "tools/common/exit_status.h"
#include "tools/common/hex_text.h"
#include "tools/common/path_text.h"
#include "tools/common/record_json.h"
#include "tools/common/store_damage.h"
#include "tools/velmora-host/command_runs.h"
#include "tools/velmora-host/command_support.h"
#include "tools/velmora-host/sinks.h"
#include "tools/velmora-host/store_file.h"
#include "tools/velmora-host/store_location.h"

namespace velmora::host_tool {

namespace {

struct answer {
  std::string path;         // the path answered for (see paths_to_ask)
  const char* reason = "";  // a word for scripts: offered, not_listed, missing_on_disk, ...
  std::string text;         // the same for a person
  std::string store;        // the store file read
  std::string damage;       // the damage token when the store is damaged
  std::optional<store::rclist_item> record;
  bool record_has_status = true;  // the provider's report gives no status
  std::optional<std::uint64_t> disk_size;
};

// The store compares paths byte for byte, as the host gave them, and a
// relative one means something else in every process: so PATH is asked as
// given. Only when it is relative and not listed so is its full path asked
// too, as velmora-host add lists full paths.
std::vector<std::string> paths_to_ask(const std::string& given) {
  std::vector<std::string> paths = {given};
  const std::string full = full_path(given);
  if (full != given) paths.push_back(full);
  return paths;
}

// What the path names when it is there but is no regular file ("a FIFO, not
// a regular file"), or "".
std::string not_regular(const std::string& path) {
  std::string reason;
  if (platform::disk_file_size(path) == platform::no_file_size ||
      platform::is_regular_file(path, reason))
    return "";
  return reason;
}

answer unstorable(const std::string& path) {
  answer a;
  a.path = path;
  a.reason = "unstorable";
  a.text = path + " has " + std::to_string(path.size()) + " bytes: a store holds only paths of " +
           "fewer than " + std::to_string(store::path_length_limit) +
           " bytes, so it cannot be listed or offered";
  return a;
}

const store::rclist_item* last_listed(const std::vector<store::rclist_item>& records,
                                      const std::string& path) {
  const store::rclist_item* listed = nullptr;
  for (const store::rclist_item& r : records) {
    if (r.path == path) listed = &r;  // the last one: the index points to it
  }
  return listed;
}

// Why the listed record of `path` is not offered, by the rule that the
// provider follows (store/file_check.h).
void explain_record(answer& a, const store::rclist_item& listed) {
  const std::string& path = a.path;
  a.record = listed;
  const store::file_check check = store::check_file_on_disk(listed.file_size, path);
  if (check.found) a.disk_size = check.disk_size;
  if (check.unknown) {
    a.reason = "unknown_on_disk";
    a.text = path + " is listed in " + a.store + ", but its file cannot be checked now (" +
             platform::file_size_error_text(check.error) +
             "); a reload keeps the record, but nothing is offered until it can be";
  } else if (!check.found) {
    a.reason = "missing_on_disk";
    a.text = path + " is listed in " + a.store + ", but no file is there; " +
             (check.reload_keeps ? "a reload keeps the record (its recorded size, all bits set, "
                                   "is what the search gives for no file), but nothing is offered"
                                 : "a reload drops the record");
  } else if (!check.offered) {
    a.reason = "size_differs";
    a.text = path + " is listed in " + a.store + " with " + std::to_string(listed.file_size) +
             " bytes, but the file has " + std::to_string(check.disk_size) +
             " bytes; a reload drops the record";
  } else {
    a.reason = "other";
    a.text = path + " is listed in " + a.store +
             " and on disk with its recorded size, but the module does not offer it (it may use "
             "another store: see velmora-host where)";
  }
  const std::string kind = not_regular(path);
  if (!kind.empty()) a.text += " (it is " + kind + ")";
}

void say(answer& a, const char* reason, std::string text) {
  a.reason = reason;
  a.text = std::move(text);
}

// When there is no store file to look into, or it could not be read: why
// nothing is listed. False when it was read, damaged or not.
bool explain_unread(answer& a, const store::load_result& loaded) {
  switch (loaded.outcome) {
    case store::load_outcome::absent:
      say(a, "store_missing", "there is no store file at " + a.store + ", so nothing is listed");
      return true;
    case store::load_outcome::unreadable:
      say(a, "store_unreadable",
          "the store " + a.store + " cannot be read: " + tools::why_unreadable(loaded));
      return true;
    case store::load_outcome::loaded:
    case store::load_outcome::damaged: break;
  }
  return false;
}

std::string dump_hint(const std::string& store_path) {
  return " (velmora-store dump " + store_path + " tells more)";
}

// Why a.path is not among the `count` records that load from the store.
void explain_unlisted(answer& a, std::size_t count, const tools::store_damage& damage) {
  if (damage.damaged()) {
    say(a, "damaged_store",
        a.path + " is not among the " + std::to_string(count) + " records that load from " +
            a.store + ": the store is damaged after them (" + damage.text() + ")" +
            dump_hint(a.store));
    return;
  }
  const std::string kind = not_regular(a.path);
  if (!kind.empty()) {
    say(a, "not_regular",
        a.path + " is " + kind + ": only regular files are listed, and it is not");
    return;
  }
  say(a, "not_listed",
      a.path + " is not listed in " + a.store + " (" + std::to_string(count) +
          (count == 1 ? " record)" : " records)"));
}

// Why none of `paths` is offered, from the store file itself: the module's
// list is what it loaded from there.
answer explain_from_store(const std::vector<std::string>& paths, const std::string& store_path) {
  answer a;
  a.path = paths.front();
  a.store = store_path;
  // The records a load keeps, as the module's list holds them.
  std::vector<store::rclist_item> records;
  const store::load_result loaded = read_store_file(store_path, records);
  if (explain_unread(a, loaded)) return a;
  const tools::store_damage damage = tools::describe_damage(loaded.report);
  a.damage = damage.token;
  if (damage.damaged() && records.empty()) {
    say(a, "damaged_store",
        "the store " + store_path + " is damaged: " + damage.text() + ", so nothing is offered" +
            dump_hint(store_path));
    return a;
  }
  for (const std::string& path : paths) {
    if (const store::rclist_item* listed = last_listed(records, path)) {
      a.path = path;
      explain_record(a, *listed);
      return a;
    }
  }
  explain_unlisted(a, records.size(), damage);
  return a;
}

// Why none of `paths` is offered, when the provider offers none of them.
answer explain_unoffered(const std::vector<std::string>& paths, const std::string& store_path) {
  if (store::path_is_storable(paths.front())) return explain_from_store(paths, store_path);
  answer a = unstorable(paths.front());
  a.store = store_path;
  return a;
}

// The first of `paths` that the provider offers, as the answer for it.
std::optional<answer> offered_answer(const std::vector<std::string>& paths,
                                     const std::vector<shareable_file>& files,
                                     const std::string& store_path) {
  for (const std::string& path : paths) {
    for (const shareable_file& file : files) {
      if (file.path != path) continue;
      answer a;
      a.path = path;
      a.reason = "offered";
      a.text = path + " is offered";
      a.store = store_path;
      a.record = store::rclist_item{file.size, file.primary_id, file.secondary_id, 0, file.path};
      a.record_has_status = false;
      a.disk_size = file.size;
      return a;
    }
  }
  return std::nullopt;
}

void print_json(const tools::invocation& call, const answer& a, bool offered) {
  nlohmann::json j;
  j["path"] = tools::readable_path(a.path);
  j["path_hex"] = tools::to_hex(a.path);
  j["offered"] = offered;
  j["reason"] = a.reason;
  j["text"] = a.text;
  j["store"] = a.store.empty() ? nlohmann::json(nullptr) : nlohmann::json(a.store);
  j["damage"] = a.damage.empty() ? nlohmann::json(nullptr) : nlohmann::json(a.damage);
  j["record"] = a.record ? tools::record_to_json(*a.record) : nlohmann::json(nullptr);
  if (a.record && !a.record_has_status) j["record"].erase("status");
  j["disk_size"] = a.disk_size ? nlohmann::json(*a.disk_size) : nlohmann::json(nullptr);
  call.out << j.dump(2) << '\n';
}

void print_answer(const tools::invocation& call, const answer& a, bool offered) {
  if (call.json) {
    print_json(call, a, offered);
  } else if (offered) {
    call.out << "offered: " << a.path << " (" << a.record->file_size << " bytes, primary "
             << tools::to_hex(a.record->primary_id) << ", secondary "
             << tools::to_hex(a.record->secondary_id) << ")\n";
  } else {
    call.out << "not offered: " << a.text << "\n";
  }
}

}  // namespace

int run_why(host_context& context, const tools::invocation& call) {
  if (call.arguments.positional.size() != 1) return call.usage_error("give one PATH");
  const std::vector<std::string> paths = paths_to_ask(call.arguments.positional[0]);

  store_location location;
  std::vector<shareable_file> files;
  {
    attached_module module(call);
    if (!module.start(context.module_path)) return tools::exit_failed;
    if (!ask_store_location(call, module.list(), location)) return tools::exit_failed;
    if (!enumerate_shareable(call, module, files)) return tools::exit_failed;
  }
  // The module is gone before the store file is read: it holds nothing open.
  const std::optional<answer> offered = offered_answer(paths, files, location.path);
  print_answer(call, offered ? *offered : explain_unoffered(paths, location.path),
               offered.has_value());
  return offered ? tools::exit_ok : tools::exit_failed;
}

}  // namespace velmora::host_tool
