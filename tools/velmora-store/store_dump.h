// `velmora-store dump`: what a store file holds and what the reader would
// load from it, as text or as one JSON object.
#ifndef VELMORA_TOOLS_VELMORA_STORE_STORE_DUMP_H
#define VELMORA_TOOLS_VELMORA_STORE_STORE_DUMP_H

#include <ostream>
#include <string>

namespace velmora::tools {

struct dump_options {
  bool json = false;
  // Per record: is its file on disk with the recorded size (what a reload
  // that verifies would keep)?
  bool verify = false;
};

// Writes the report on `file` to `out`. A damaged store is reported, not an
// error. Returns 0, or 2 (after a message on `err`) when the file does not
// exist or cannot be read.
int dump_store(const std::string& file, const dump_options& options, std::ostream& out,
               std::ostream& err);

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_VELMORA_STORE_STORE_DUMP_H
