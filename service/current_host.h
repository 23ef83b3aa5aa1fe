// The host object that the plug-in is attached to, for the whole module.
#ifndef VELMORA_SERVICE_CURRENT_HOST_H
#define VELMORA_SERVICE_CURRENT_HOST_H

#include "com/com_ptr.h"
#include "velmora/velmora_host.h"

namespace velmora {

// Set by the plug-in's Attach and emptied by its Detach; released at module
// unload if still set. The upload provider reads it without taking a
// reference of its own, so it must not change while a provider call runs.
extern com::CComPtr<IDownloadLibHost> current_host;

}  // namespace velmora

#endif  // VELMORA_SERVICE_CURRENT_HOST_H
