// `velmora-store edit`: a store changed by another program, under the
// store's named mutex from the read to the write.
#ifndef VELMORA_TOOLS_VELMORA_STORE_STORE_EDIT_H
#define VELMORA_TOOLS_VELMORA_STORE_STORE_EDIT_H

#include <ostream>
#include <string>
#include <vector>

#include "tools/velmora-store/store_import.h"

namespace velmora::tools {

// Holds the mutex of `file`'s location (store::store_write_guard), reads the
// store, gives its records to `command` on its standard input as JSON Lines
// (the lines that import reads), and writes what the command prints on its
// standard output back to the file as import would (`options` as import
// takes them). Nothing changes when the store cannot be read or is damaged,
// when the command cannot be started or exits with a status other than 0, or
// when a line of its output is bad. Returns exit_ok, or exit_failed after a
// message on `err`.
int edit_store(const std::string& file, const std::vector<std::string>& command,
               const import_options& options, std::ostream& err);

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_VELMORA_STORE_STORE_EDIT_H
