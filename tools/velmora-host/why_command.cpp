// why: whether the upload provider offers a file, and when it does not, what
// in the store file keeps it from doing so.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/regular_file.h"
#include "platform/system_error.h"
#include "store/store_format.h"
#include "store/store_load.h"
#include "tools/common/exit_status.h"
#include "tools/common/hex_text.h"
#include "tools/common/path_text.h"
#include "tools/velmora-host/command_runs.h"
#include "tools/velmora-host/command_support.h"
#include "tools/velmora-host/object_ptr.h"
#include "tools/velmora-host/sinks.h"
#include "tools/velmora-host/store_file.h"
#include "tools/velmora-host/store_location.h"

namespace velmora::host_tool {

namespace {

struct answer {
  const char* reason = "";  // a word for scripts: offered, not_listed, missing_on_disk, ...
  std::string text;         // the same for a person
  std::string store;        // the store file read
  std::optional<record_view> record;
  std::optional<std::uint64_t> disk_size;
};

// The damage that a read reports, in a few words.
std::string damage_of(store::read_end end) {
  switch (end) {
    case store::read_end::short_header: return "it is shorter than its 8-byte header";
    case store::read_end::short_body: return "it holds fewer body bytes than its header says";
    case store::read_end::check_failed: return "its body does not match its check";
    case store::read_end::path_too_long:
      return "a record's path length is " + std::to_string(store::path_length_limit) + " or more";
    case store::read_end::truncated: return "a record runs past the end of its body";
    case store::read_end::read_failed: return "a read of it failed";
    case store::read_end::too_large: return "it holds more records than fit in memory";
    case store::read_end::body_too_long:
      return "its header gives a body longer than its record count can fill";
    case store::read_end::complete: break;
  }
  return "";
}

// Why `path` is not offered, from the store file itself: the module's list
// is what it loaded from there.
answer explain_from_store(const std::string& path, const std::string& store_path) {
  answer a;
  a.store = store_path;
  // The records a load keeps, as the module's list holds them.
  std::vector<store::rclist_item> records;
  const store::load_result loaded = read_store_file(store_path, records);
  if (loaded.outcome == store::load_outcome::absent) {
    a.reason = "store_missing";
    a.text = "there is no store file at " + store_path + ", so nothing is listed";
    return a;
  }
  if (loaded.outcome == store::load_outcome::unreadable) {
    a.reason = "store_unreadable";
    a.text = "the store " + store_path + " cannot be read: " +
             (loaded.error.text.empty() ? "a read failed" : loaded.error.text);
    return a;
  }
  const std::string more = " (velmora-store dump " + store_path + " tells more)";
  if (loaded.outcome == store::load_outcome::damaged && records.empty()) {
    a.reason = "damaged_store";
    a.text = "the store " + store_path + " is damaged: " + damage_of(loaded.report.end) +
             "; it loads as empty, so nothing is offered" + more;
    return a;
  }
  const store::rclist_item* listed = nullptr;
  for (const store::rclist_item& r : records) {
    if (r.path == path) listed = &r;  // the last one: the index points to it
  }
  if (listed == nullptr) {
    if (loaded.outcome == store::load_outcome::damaged) {
      a.reason = "damaged_store";
      a.text = path + " is not among the " + std::to_string(records.size()) +
               " records that load from " + store_path + ": the store is damaged after them (" +
               damage_of(loaded.report.end) + "), so the records that follow are lost" + more;
    } else {
      a.reason = "not_listed";
      a.text = path + " is not listed in " + store_path + " (" +
               std::to_string(records.size()) + (records.size() == 1 ? " record)" : " records)");
    }
    return a;
  }
  a.record = record_view{listed->path, listed->file_size, listed->status,
                         tools::to_hex(listed->primary_id), tools::to_hex(listed->secondary_id)};
  const std::uint64_t size = platform::disk_file_size(path);
  if (size == platform::no_file_size) {
    a.reason = "missing_on_disk";
    a.text = path + " is listed in " + store_path + ", but no file is there; a load drops the record";
    return a;
  }
  a.disk_size = size;
  if (size != listed->file_size) {
    a.reason = "size_differs";
    a.text = path + " is listed in " + store_path + " with " + std::to_string(listed->file_size) +
             " bytes, but the file has " + std::to_string(size) +
             " bytes; a load drops the record";
    return a;
  }
  a.reason = "other";
  a.text = path + " is listed in " + store_path +
           " and on disk with its recorded size, but the module does not offer it (it may use "
           "another store: see velmora-host where)";
  return a;
}

}  // namespace

int run_why(host_context& context, const tools::invocation& call) {
  if (call.arguments.positional.size() != 1) return call.usage_error("give one PATH");
  const std::string path = full_path(call.arguments.positional[0]);

  answer a;
  bool offered = false;
  store_location location;
  {
    attached_module module(call);
    if (!module.start(context.module_path)) return tools::exit_failed;
    if (!ask_store_location(call, module.list(), location)) return tools::exit_failed;
    const object_ptr<CResourceSink> sink = new_object<CResourceSink>();
    if (!sink) return call_failed(call, "making the sink", E_OUTOFMEMORY, "");
    const HRESULT result = module.provider()->EnumResources(sink.get());
    if (FAILED(result)) return call_failed(call, "EnumResources", result, "");
    for (const shareable_file& file : sink->files) {
      if (file.path != path) continue;
      offered = true;
      a.reason = "offered";
      a.text = path + " is offered";
      a.record = record_view{file.path, file.size, 0, tools::to_hex(file.primary_id),
                             tools::to_hex(file.secondary_id)};
      a.disk_size = file.size;
    }
  }
  // The module is gone before the store file is read: it holds nothing open.
  if (offered) {
    a.store = location.path;
  } else {
    a = explain_from_store(path, location.path);
  }
  if (call.arguments.has("--json")) {
    nlohmann::json j;
    j["path"] = tools::readable_path(path);
    j["path_hex"] = tools::to_hex(path);
    j["offered"] = offered;
    j["reason"] = a.reason;
    j["text"] = a.text;
    j["store"] = a.store.empty() ? nlohmann::json(nullptr) : nlohmann::json(a.store);
    j["record"] = a.record ? record_json(*a.record) : nlohmann::json(nullptr);
    if (a.record && offered) j["record"].erase("status");  // the provider does not give it
    j["disk_size"] = a.disk_size ? nlohmann::json(*a.disk_size) : nlohmann::json(nullptr);
    call.out << j.dump(2) << '\n';
  } else if (offered) {
    call.out << "offered: " << path << " (" << a.record->size << " bytes, primary "
             << a.record->primary << ", secondary " << a.record->secondary << ")\n";
  } else {
    call.out << "not offered: " << a.text << "\n";
  }
  return offered ? tools::exit_ok : tools::exit_failed;
}

}  // namespace velmora::host_tool
