// The store file itself, read as the module would load it, for the commands
// that check what reached the disk (the module's Save answers S_OK whatever
// the write did) and explain what is not offered.
#ifndef VELMORA_TOOLS_VELMORA_HOST_STORE_FILE_H
#define VELMORA_TOOLS_VELMORA_HOST_STORE_FILE_H

#include <string>
#include <vector>

#include "store/rclist_item.h"
#include "store/store_load.h"
#include "tools/common/command_line.h"

namespace velmora::host_tool {

// The records that a load of `path` keeps, in file order, and how it went.
store::load_result read_store_file(const std::string& path, std::vector<store::rclist_item>& out);

// What an edit must have left in the store file.
struct saved_change {
  enum class kind { listed, path_listed, no_primary_id, no_secondary_id, no_path };
  kind what = kind::listed;
  store::res_id id{};  // listed: the record's primary id; no_*_id: the id
  std::string path;    // listed: its path; path_listed, no_path: the path
  // no_*: how many records with the key stay (a store may hold several that
  // share one, of which a removal takes one).
  std::size_t left = 0;
};

// How many of `records` hold the key of `change` (a no_* change).
std::size_t records_with_key(const std::vector<store::rclist_item>& records,
                             const saved_change& change);

// Reads the store file at `store_path` and checks every change. False, after
// a message through the call that says what is missing and where to look,
// when one of them is not there.
bool check_saved(const tools::invocation& call, const std::string& store_path,
                 const std::vector<saved_change>& changes);

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_STORE_FILE_H
