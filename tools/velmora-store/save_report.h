// What `import` and `salvage` say after they saved a store file.
#ifndef VELMORA_TOOLS_VELMORA_STORE_SAVE_REPORT_H
#define VELMORA_TOOLS_VELMORA_STORE_SAVE_REPORT_H

#include <ostream>
#include <string>

#include "store/store_save.h"

namespace velmora::tools {

// exit_ok for a durable save. Otherwise exit_failed, after a message on
// `err` that begins with `command` and says what `file` holds now: the new
// records not yet durable, or (refused, failed) why it could not be written.
int report_save(const char* command, const std::string& file, const store::save_result& saved,
                std::ostream& err);

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_VELMORA_STORE_SAVE_REPORT_H
