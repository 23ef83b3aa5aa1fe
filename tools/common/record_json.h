// A record as JSON: the one place that names its keys, for every tool that
// prints a record (velmora-store dump, velmora-host query and why) and for
// velmora-store import, which reads them back.
//
//   file_size     the recorded size, a whole number
//   primary_id    40 hexadecimal digits
//   secondary_id  40 hexadecimal digits
//   status        0 to 255
//   path_hex      the path's exact bytes in hexadecimal
//   path          the path in its readable form (path_text.h)
#ifndef VELMORA_TOOLS_COMMON_RECORD_JSON_H
#define VELMORA_TOOLS_COMMON_RECORD_JSON_H

#include <nlohmann/json.hpp>

#include <string>

#include "store/rclist_item.h"

namespace velmora::tools {

nlohmann::json record_to_json(const store::rclist_item& record);

// Reads `j` into `out`. Other keys are ignored; of path_hex and path either
// may be given, or both when they name the same bytes. "" when `j` is a
// record, else what is wrong with it, for a person; `out` is then undefined.
std::string record_from_json(const nlohmann::json& j, store::rclist_item& out);

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_COMMON_RECORD_JSON_H
