// Where the attached module keeps its store, and why, and its version: the
// module's own answer (IVelmoraStoreInfo), never a rule applied again here.
#ifndef VELMORA_TOOLS_VELMORA_HOST_STORE_LOCATION_H
#define VELMORA_TOOLS_VELMORA_HOST_STORE_LOCATION_H

#include <string>

#include "tools/common/command_line.h"
#include "velmora/velmora_host.h"

namespace velmora::host_tool {

struct store_location {
  std::string path;
  bool in_system_directory = false;
  bool serialised = false;     // the store's named mutex serialises editors of other processes
  bool every_session = false;  // ... of every logon session, not this one's alone
  std::string note;            // why the system directory or the mutex is not used, or ""
};

// Asks the module behind `list`. False, after a message through the call,
// when it cannot say.
bool ask_store_location(const tools::invocation& call, IP2pLocalFileList* list,
                        store_location& out);

// The module's own version ("1.1.2.8"), as IVelmoraStoreInfo gives it. False,
// after a message through the call, when it cannot say.
bool ask_module_version(const tools::invocation& call, IP2pLocalFileList* list, std::string& out);

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_STORE_LOCATION_H
