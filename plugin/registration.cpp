#include "plugin/registration.h"

#include <string>

#include "plugin/object_map.h"
#include "platform/com_registration.h"

namespace velmora::plugin {

HRESULT update_plugin_registration(registration_change change,
                                   platform::class_registry registry) noexcept {
  try {
    if (change == registration_change::remove)
      return static_cast<HRESULT>(platform::unregister_inproc_server(plugin_class_id_text, registry));
    platform::inproc_server_entry entry;
    entry.class_id = plugin_class_id_text;
    entry.description = plugin_class_description;
    entry.server_module = module_instance();
    entry.threading_model = plugin_threading_model;
    return static_cast<HRESULT>(platform::register_inproc_server(entry, registry));
  } catch (...) {
    return E_OUTOFMEMORY;  // building the texts
  }
}

}  // namespace velmora::plugin
