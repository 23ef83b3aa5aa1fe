// `velmora-store salvage`: a valid store from a damaged one, with every record
// that still decodes.
#ifndef VELMORA_TOOLS_VELMORA_STORE_STORE_SALVAGE_H
#define VELMORA_TOOLS_VELMORA_STORE_STORE_SALVAGE_H

#include <ostream>
#include <string>

namespace velmora::tools {

// Reads `damaged` whatever its check says, and writes `out` with every record
// that decodes, in file order, up to where decoding stops. Says on `report`
// how many it kept and where and why it stopped. Returns exit_ok, or
// exit_failed after a message on `err` when `damaged` cannot be read or `out`
// cannot be written.
int salvage_store(const std::string& damaged, const std::string& out, std::ostream& report,
                  std::ostream& err);

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_VELMORA_STORE_STORE_SALVAGE_H
