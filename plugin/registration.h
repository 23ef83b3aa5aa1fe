// The registry entries of the plug-in class: the class id with its
// description, and InprocServer32 naming this module's file with the
// threading model "Both". On systems without a class registry nothing is
// written and the result is S_OK.
#ifndef VELMORA_PLUGIN_REGISTRATION_H
#define VELMORA_PLUGIN_REGISTRATION_H

#include "com/com_types.h"
#include "platform/com_registration.h"
#include "plugin/object_map.h"

namespace velmora::plugin {

inline constexpr char plugin_class_id_text[] = "{C4CEDAFD-E96F-4221-A8FA-CB1B350C4152}";
inline constexpr char plugin_class_description[] = "DownloadLibPlugin Class";
inline constexpr char plugin_threading_model[] = "Both";

// Writes or removes the entries in `registry`; removal takes away exactly
// what writing put there.
HRESULT update_plugin_registration(registration_change change,
                                   platform::class_registry registry) noexcept;

}  // namespace velmora::plugin

#endif  // VELMORA_PLUGIN_REGISTRATION_H
