// `velmora-store dump`: what a store file holds and what the reader would
// load from it, as text or as one JSON object.
#ifndef VELMORA_TOOLS_VELMORA_STORE_STORE_DUMP_H
#define VELMORA_TOOLS_VELMORA_STORE_STORE_DUMP_H

#include <ostream>
#include <string>

#include "store/rclist_item.h"

namespace velmora::tools {

struct dump_options {
  bool json = false;
  // Per record: is its file on disk with the recorded size (what a reload
  // that verifies would keep)?
  bool verify = false;
};

// Writes the report on `file` to `out`. Returns exit_ok; exit_damaged after
// the whole report (and a line on `err` saying what is wrong) when the store
// is damaged: a header or body cut short, a failed check, or decoding that
// stops before the last record; or exit_failed, after a message with the
// system's reason on `err`, when the file cannot be read.
int dump_store(const std::string& file, const dump_options& options, std::ostream& out,
               std::ostream& err);

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_VELMORA_STORE_STORE_DUMP_H
