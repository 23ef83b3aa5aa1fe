// Class registration and module paths, Win32 backend (advapi32 registry calls).
#include <windows.h>

#include <string>

#include "platform/com_registration.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform {

namespace {

// HRESULT_FROM_WIN32 without the COM headers.
std::int32_t hresult_from_win32(LONG error) noexcept {
  if (error == ERROR_SUCCESS) return 0;
  return static_cast<std::int32_t>(0x80070000u | (static_cast<unsigned long>(error) & 0xFFFFu));
}

using win32::scoped_registry_key;

LONG create_key(HKEY parent, const std::string& name, scoped_registry_key& key) {
  return ::RegCreateKeyExA(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                           nullptr, key.put(), nullptr);
}

LONG set_text(HKEY key, const char* value_name, const std::string& text) {
  return ::RegSetValueExA(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

bool is_absent(LONG error) noexcept {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The root and the path of the class's key in `registry`.
HKEY root_of(class_registry registry) {
  return registry == class_registry::user ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT;
}
std::string class_key_name(const std::string& class_id, class_registry registry) {
  return (registry == class_registry::user ? "Software\\Classes\\CLSID\\" : "CLSID\\") + class_id;
}

}  // namespace

std::string module_file_path(const void* module) {
  char buffer[MAX_PATH] = {};
  const DWORD length =
      ::GetModuleFileNameA(static_cast<HMODULE>(const_cast<void*>(module)), buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return std::string();
  return std::string(buffer, length);
}

std::int32_t register_inproc_server(const inproc_server_entry& entry, class_registry registry) {
  // A null module would name the executable instead.
  if (entry.server_module == nullptr) return hresult_from_win32(ERROR_INVALID_HANDLE);
  const std::string server_path = module_file_path(entry.server_module);
  if (server_path.empty()) {
    const DWORD error = ::GetLastError();
    return hresult_from_win32(error != ERROR_SUCCESS ? static_cast<LONG>(error)
                                                     : ERROR_INVALID_HANDLE);
  }
  scoped_registry_key class_key;
  LONG error = create_key(root_of(registry), class_key_name(entry.class_id, registry), class_key);
  if (error == ERROR_SUCCESS) error = set_text(class_key.get(), nullptr, entry.description);
  scoped_registry_key server_key;
  if (error == ERROR_SUCCESS) error = create_key(class_key.get(), "InprocServer32", server_key);
  if (error == ERROR_SUCCESS) error = set_text(server_key.get(), nullptr, server_path);
  if (error == ERROR_SUCCESS)
    error = set_text(server_key.get(), "ThreadingModel", entry.threading_model);
  return hresult_from_win32(error);
}

std::int32_t unregister_inproc_server(const std::string& class_id, class_registry registry) {
  const HKEY root = root_of(registry);
  const std::string class_key = class_key_name(class_id, registry);
  LONG error = ::RegDeleteKeyA(root, (class_key + "\\InprocServer32").c_str());
  if (error != ERROR_SUCCESS && !is_absent(error)) return hresult_from_win32(error);
  // The class key goes only when nobody else put a subkey into it.
  error = ::RegDeleteKeyA(root, class_key.c_str());
  if (error == ERROR_ACCESS_DENIED || is_absent(error)) return 0;
  return hresult_from_win32(error);
}

}  // namespace velmora::platform
