// What an in-process COM server needs from the system beyond platform.h: the
// path of its own module file and its entry in the class registry. Only the
// module shell and the tools use it, so the store's interface stays minimal.
//
// Results are HRESULT values as plain integers (this layer includes no COM
// header): 0 for success, 0x8007xxxx carrying the system's error code.
#ifndef VELMORA_PLATFORM_COM_REGISTRATION_H
#define VELMORA_PLATFORM_COM_REGISTRATION_H

#include <cstdint>
#include <string>

namespace velmora::platform {

// The full path of a loaded module's file, or "" on failure. Win32: `module`
// is the module's HINSTANCE (GetModuleFileNameA into a 260-byte buffer);
// POSIX: any address inside the module (dladdr).
std::string module_file_path(const void* module);

// Which class registry an entry goes to. Win32: `machine` is
// HKEY_CLASSES_ROOT, whose new keys land in HKEY_LOCAL_MACHINE\Software\Classes
// (administrators only); `user` is HKEY_CURRENT_USER\Software\Classes, which
// the user may write and whose entries COM prefers to the machine's for
// that user. Either is the caller's registry view: on 64-bit Windows a 32-bit
// module's classes go to the 32-bit view.
enum class class_registry { machine, user };

// One in-process server class as the registry lists it.
struct inproc_server_entry {
  std::string class_id;     // braced text, "{C4CEDAFD-...}"
  std::string description;  // the class key's default value
  const void* server_module =
      nullptr;                  // the module: InprocServer32's default value is its full path
  std::string threading_model;  // InprocServer32's ThreadingModel value
};

// Win32: writes CLSID\<class_id> (default value `description`) and its subkey
// InprocServer32 (default value `server_path`, ThreadingModel
// `threading_model`) into `registry`, with `server_path` the full path of
// `server_module` as module_file_path gives it. POSIX: there is no class
// registry; does nothing and gives 0.
std::int32_t register_inproc_server(const inproc_server_entry& entry,
                                    class_registry registry = class_registry::machine);

// Win32: removes what register_inproc_server wrote for `class_id`: the
// InprocServer32 subkey, then the class key if nothing else is left in it. A
// class that is not registered counts as removed. POSIX: does nothing, 0.
std::int32_t unregister_inproc_server(const std::string& class_id,
                                      class_registry registry = class_registry::machine);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_COM_REGISTRATION_H
