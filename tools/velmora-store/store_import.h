// `velmora-store import`: writes a store file from JSON Lines, one record per
// line, with the store's own writing steps.
#ifndef VELMORA_TOOLS_VELMORA_STORE_STORE_IMPORT_H
#define VELMORA_TOOLS_VELMORA_STORE_STORE_IMPORT_H

#include <istream>
#include <ostream>
#include <string>

#include "store/rclist.h"

namespace velmora::tools {

struct import_options {
  // Keep records that share a primary_id, a secondary_id or a path with an
  // earlier line (refused by default: the module would offer such files twice).
  bool allow_shared_keys = false;
  // Write an empty store over one that holds records (refused by default).
  bool allow_empty = false;
};

// Parses every line of `in` into `records` (appended in line order). Each
// non-blank line is one JSON object with file_size, primary_id, secondary_id,
// status and path_hex or path (see the usage text); other keys are ignored.
// Returns false at the first bad line, with a message naming it on `err`
// that begins with `command`.
bool parse_records(std::istream& in, const import_options& options, store::rclist& records,
                   std::ostream& err, const char* command = "velmora-store import");

// Reads all of `in` first, and only when every line is good writes `file`
// through a temporary file beside it that then replaces it, so bad input or
// a failed write leaves `file` as it was; under the store's named mutex when
// it is the system location's store, and as write_store_file says (never
// over a store that cannot be read, a damaged one after its copy, no empty
// list over records without allow_empty). Returns exit_ok, or exit_failed
// after a message on `err` (naming the bad line, or the step that failed with
// the system's reason).
int import_store(const std::string& file, const import_options& options, std::istream& in,
                 std::ostream& err);

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_VELMORA_STORE_STORE_IMPORT_H
