// How import, salvage and edit write a store file, and what they say after.
#ifndef VELMORA_TOOLS_VELMORA_STORE_SAVE_REPORT_H
#define VELMORA_TOOLS_VELMORA_STORE_SAVE_REPORT_H

#include <ostream>
#include <string>

#include "store/rclist.h"
#include "store/store_save.h"

namespace velmora::tools {

// exit_ok for a durable save. Otherwise exit_failed, after a message on
// `err` that begins with `command` and says what `file` holds now: the new
// records not yet durable, or (refused, failed) why it could not be written.
int report_save(const char* command, const std::string& file, const store::save_result& saved,
                std::ostream& err);

struct write_options {
  // Write an empty list over a store that holds records.
  bool allow_empty = false;
};

// Writes `records` to the store `file` as the module would replace it: never
// over a store that cannot be read (nothing is known of what it holds), a
// damaged one only after its copy was kept (said on `err`), and an empty list
// over one that holds records only with allow_empty. The caller holds the
// store's mutex (store::store_write_guard). Returns what report_save gives,
// or exit_failed after a message when it wrote nothing.
int write_store_file(const char* command, const std::string& file, const store::rclist& records,
                     const write_options& options, std::ostream& err);

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_VELMORA_STORE_SAVE_REPORT_H
