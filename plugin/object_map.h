// The module's object map and the state that the exports work on: the one
// class, its cached class factory, the library id and the module's instance.
#ifndef VELMORA_PLUGIN_OBJECT_MAP_H
#define VELMORA_PLUGIN_OBJECT_MAP_H

#include "com/class_factory.h"
#include "com/com_types.h"

namespace velmora::plugin {

// One class of the module.
struct object_map_entry {
  const CLSID* class_id;
  // Writes (true) or removes (false) the class's registry entries.
  HRESULT (*update_registry)(bool do_register) noexcept;
  // Makes an instance and asks it for an interface; refuses aggregation
  // through the factory.
  com::CComClassFactory::creator create_instance;
  void (*class_start)() noexcept;
  void (*class_end)() noexcept;
};

// Records the module's instance (its HINSTANCE on Windows, an address inside
// it elsewhere), the library id and the map, and runs the classes' start hooks.
void module_attach(void* instance) noexcept;

// Releases every cached class factory and runs the classes' end hooks.
void module_detach() noexcept;

// What module_attach recorded, or null before it.
void* module_instance() noexcept;

// DllGetClassObject's work: the cached factory of `class_id`, made on the
// first request, asked for `iid`.
HRESULT get_class_object(REFCLSID class_id, REFIID iid, void** out) noexcept;

// DllCanUnloadNow's work.
HRESULT can_unload_now() noexcept;

// DllRegisterServer's (true) and DllUnregisterServer's (false) work.
HRESULT update_registration(bool do_register) noexcept;

}  // namespace velmora::plugin

#endif  // VELMORA_PLUGIN_OBJECT_MAP_H
