// `velmora-store import`: writes a store file from JSON Lines, one record per
// line, with the store's own writing steps.
#ifndef VELMORA_TOOLS_VELMORA_STORE_STORE_IMPORT_H
#define VELMORA_TOOLS_VELMORA_STORE_STORE_IMPORT_H

#include <istream>
#include <ostream>
#include <string>

#include "store/rclist.h"

namespace velmora::tools {

// Parses every line of `in` into `records` (appended in line order). Each
// non-blank line is one JSON object with file_size, primary_id, secondary_id,
// status and path_hex or path (see the usage text); other keys are ignored.
// Returns false at the first bad line, with a message naming it on `err`.
bool parse_records(std::istream& in, store::rclist& records, std::ostream& err);

// Reads all of `in` first, and only when every line is good writes `file`
// through a temporary file beside it that then replaces it, so bad input or
// a failed write leaves `file` as it was. Returns 0, 1 for bad input, or 2
// when the file cannot be written.
int import_store(const std::string& file, std::istream& in, std::ostream& err);

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_VELMORA_STORE_STORE_IMPORT_H
