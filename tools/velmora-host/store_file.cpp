#include "tools/velmora-host/store_file.h"

#include "store/record_sinks.h"
#include "tools/common/hex_text.h"
#include "tools/common/store_damage.h"

namespace velmora::host_tool {

namespace {

// The record that the module's index would find under the key: the last one
// that holds it.
const store::rclist_item* last_with(const std::vector<store::rclist_item>& records,
                                    const saved_change& change) {
  const store::rclist_item* found = nullptr;
  for (const store::rclist_item& r : records) {
    switch (change.what) {
      case saved_change::kind::listed:
      case saved_change::kind::no_primary_id:
        if (r.primary_id == change.id) found = &r;
        break;
      case saved_change::kind::no_secondary_id:
        if (r.secondary_id == change.id) found = &r;
        break;
      case saved_change::kind::path_listed:
      case saved_change::kind::no_path:
        if (r.path == change.path) found = &r;
        break;
    }
  }
  return found;
}

// "" when the change is in the records, else what is wrong.
std::string missing(const std::vector<store::rclist_item>& records, const saved_change& change) {
  const store::rclist_item* found = last_with(records, change);
  switch (change.what) {
    case saved_change::kind::listed:
      if (found == nullptr) return "no record with primary id " + tools::to_hex(change.id);
      if (found->path != change.path)
        return "the record " + tools::to_hex(change.id) + " has the path " + found->path +
               ", not " + change.path;
      return "";
    case saved_change::kind::no_primary_id:
    case saved_change::kind::no_secondary_id:
    case saved_change::kind::no_path: {
      const std::size_t held = records_with_key(records, change);
      if (held == change.left) return "";
      const std::string key =
          change.what == saved_change::kind::no_path ? change.path : tools::to_hex(change.id);
      return change.left == 0 ? key + " is still listed"
                              : std::to_string(held) + " records with " + key +
                                    " are listed, not " + std::to_string(change.left);
    }
    case saved_change::kind::path_listed:
      return found == nullptr ? "no record has the path " + change.path : "";
  }
  return "";
}

}  // namespace

std::size_t records_with_key(const std::vector<store::rclist_item>& records,
                             const saved_change& change) {
  std::size_t count = 0;
  for (const store::rclist_item& r : records) {
    switch (change.what) {
      case saved_change::kind::no_primary_id: count += r.primary_id == change.id; break;
      case saved_change::kind::no_secondary_id: count += r.secondary_id == change.id; break;
      case saved_change::kind::no_path: count += r.path == change.path; break;
      case saved_change::kind::listed:
      case saved_change::kind::path_listed: break;
    }
  }
  return count;
}

store::load_result read_store_file(const std::string& path, std::vector<store::rclist_item>& out) {
  store::vector_sink sink(out);
  return store::load_store(path, sink, store::load_access::read_only);
}

bool check_saved(const tools::invocation& call, const std::string& store_path,
                 const std::vector<saved_change>& changes) {
  std::vector<store::rclist_item> records;
  const store::load_result loaded = read_store_file(store_path, records);
  std::string problem;
  if (loaded.outcome == store::load_outcome::damaged) {
    problem = "it is damaged: " + tools::describe_damage(loaded.report).text();
  } else if (loaded.outcome != store::load_outcome::loaded) {
    problem = "it cannot be read: " + tools::why_unreadable(loaded);
  } else {
    for (const saved_change& change : changes) {
      problem = missing(records, change);
      if (!problem.empty()) break;
    }
  }
  if (problem.empty()) return true;
  call.failed("the save did not reach the store file " + store_path + " (" + problem +
              "); the module's Save answers S_OK whatever the write did: the disk may be full, "
              "the directory read-only, or the file another user's (velmora-store dump " +
              store_path + " shows what it holds)");
  return false;
}

}  // namespace velmora::host_tool
