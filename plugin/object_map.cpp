#include "plugin/object_map.h"

#include <atomic>
#include <cstddef>
#include <mutex>

#include "com/com_object.h"
#include "com/module.h"
#include "platform/rw_lock.h"
#include "velmora/velmora_host.h"
#include "plugin/download_lib_plugin.h"
#include "plugin/registration.h"

namespace velmora::plugin {

namespace {

using cached_factory = com::CComObjectCached<com::CComClassFactory>;

void no_hook() noexcept {}

HRESULT create_plugin(REFIID iid, void** out) noexcept {
  return com::create_and_query<CDownloadLibPlugin>(iid, out);
}

const object_map_entry object_map[] = {
    {&CLSID_DownloadLibPlugin, &update_plugin_registration, &create_plugin, &no_hook, &no_hook},
};
constexpr std::size_t class_count = sizeof object_map / sizeof object_map[0];

// The module object's state besides the lock count, which com::CComModule keeps.
struct module_data {
  const GUID* library_id = nullptr;
  const object_map_entry* map = nullptr;
  void* instance = nullptr;
  // Guards the first creation of a class factory.
  platform::rw_lock create_lock;
  // The factory of each map entry, once made; the module holds one reference.
  std::atomic<cached_factory*> factories[class_count] = {};
};

module_data& module() noexcept {
  static module_data data;
  return data;
}

// The cached factory for map entry `index`, made on the first request.
// Concurrent first requests make one factory: the check is repeated under
// the lock.
cached_factory* factory_for(std::size_t index) noexcept {
  module_data& data = module();
  if (cached_factory* factory = data.factories[index].load(std::memory_order_acquire))
    return factory;
  const std::lock_guard<platform::rw_lock> guard(data.create_lock);
  cached_factory* factory = data.factories[index].load(std::memory_order_relaxed);
  if (factory != nullptr) return factory;
  factory = new (std::nothrow) cached_factory();
  if (factory == nullptr) return nullptr;
  factory->set_creator(object_map[index].create_instance);
  factory->AddRef();  // the module's own reference: it takes no module lock
  data.factories[index].store(factory, std::memory_order_release);
  return factory;
}

}  // namespace

void module_attach(void* instance) noexcept {
  module_data& data = module();
  data.library_id = &LIBID_velmora;
  data.map = object_map;
  data.instance = instance;
  for (const object_map_entry& entry : object_map) entry.class_start();
}

void module_detach() noexcept {
  module_data& data = module();
  for (std::size_t index = 0; index < class_count; ++index) {
    if (cached_factory* factory = data.factories[index].exchange(nullptr)) factory->Release();
    object_map[index].class_end();
  }
  data.map = nullptr;
}

void* module_instance() noexcept { return module().instance; }

HRESULT get_class_object(REFCLSID class_id, REFIID iid, void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (std::size_t index = 0; index < class_count; ++index) {
    if (!IsEqualCLSID(*object_map[index].class_id, class_id)) continue;
    cached_factory* factory = factory_for(index);
    if (factory == nullptr) return E_OUTOFMEMORY;
    return factory->QueryInterface(iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT can_unload_now() noexcept {
  return com::CComModule::instance().GetLockCount() == 0 ? S_OK : S_FALSE;
}

HRESULT update_registration(registration_change change,
                            platform::class_registry registry) noexcept {
  // The classes have no component categories and the module no type
  // library, so each class's own entries are all there is.
  for (const object_map_entry& entry : object_map) {
    const HRESULT result = entry.update_registry(change, registry);
    if (FAILED(result)) return result;
  }
  return S_OK;
}

namespace {

// Whether `text` is `word` (lower-case ASCII) in any letter case.
bool is_word(const wchar_t* text, const char* word) noexcept {
  for (; *word != '\0'; ++text, ++word) {
    const wchar_t c = *text >= L'A' && *text <= L'Z' ? static_cast<wchar_t>(*text - L'A' + L'a') : *text;
    if (c != static_cast<wchar_t>(*word)) return false;
  }
  return *text == L'\0';
}

}  // namespace

HRESULT install(registration_change change, const wchar_t* command_line) noexcept {
  platform::class_registry registry = platform::class_registry::machine;
  if (command_line != nullptr && *command_line != L'\0') {
    if (!is_word(command_line, "user")) return E_INVALIDARG;
    registry = platform::class_registry::user;
  }
  if (change == registration_change::remove) return update_registration(change, registry);
  const HRESULT result = update_registration(registration_change::write, registry);
  if (FAILED(result)) update_registration(registration_change::remove, registry);
  return result;
}

}  // namespace velmora::plugin
