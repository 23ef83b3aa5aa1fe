// The module's object map and the state that the exports work on: the one
// class, its cached class factory, the library id and the module's instance.
#ifndef VELMORA_PLUGIN_OBJECT_MAP_H
#define VELMORA_PLUGIN_OBJECT_MAP_H

#include "com/class_factory.h"
#include "com/com_types.h"
#include "platform/com_registration.h"

namespace velmora::plugin {

// What a registration call does with a class's registry entries.
enum class registration_change { write, remove };

// Writes or removes one class's registry entries in a registry.
using registry_update = HRESULT (*)(registration_change, platform::class_registry) noexcept;

// One class of the module.
struct object_map_entry {
  const CLSID* class_id;
  registry_update update_registry;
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

// DllRegisterServer's (write) and DllUnregisterServer's (remove) work, in the
// machine's class registry; DllInstall's in the one that its command line
// names.
HRESULT update_registration(
    registration_change change,
    platform::class_registry registry = platform::class_registry::machine) noexcept;

// DllInstall's work (Windows): "user" (in any letter case) writes or removes
// the entries in the user's own class registry, a null or empty command
// line in the machine's, as DllRegisterServer and DllUnregisterServer do; an
// install that fails takes away what it wrote. E_INVALIDARG for any other
// command line, and nothing is changed.
HRESULT install(registration_change change, const wchar_t* command_line) noexcept;

}  // namespace velmora::plugin

#endif  // VELMORA_PLUGIN_OBJECT_MAP_H
