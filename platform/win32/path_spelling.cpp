#include "platform/win32/path_spelling.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace velmora::platform::win32 {

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "\\?\" and "\??\": no path rules apply.
bool is_verbatim(std::wstring_view path) {
  return path.size() >= 4 && is_separator(path[0]) && (is_separator(path[1]) || path[1] == L'?') &&
         path[2] == L'?' && is_separator(path[3]);
}

// "\\.\": a device's namespace, asked for by name.
bool is_device_form(std::wstring_view path) {
  return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) && path[2] == L'.' &&
         is_separator(path[3]);
}

// The path as the file calls read it: in the ANSI code page, or the OEM one
// after SetFileApisToOEM. False when the bytes are no text there.
bool to_wide(const std::string& path, std::wstring& wide) {
  const UINT code_page = ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const int length = static_cast<int>(path.size());
  const int needed =
      ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
  if (needed <= 0) return false;
  wide.resize(static_cast<std::size_t>(needed));
  return ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, path.data(), length, wide.data(),
                               needed) == needed;
}

bool has_trimmed_component(std::wstring_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::wstring_view component = path.substr(start, end - start);
    if (!component.empty() && component != L"." && component != L".." &&
        (component.back() == L'.' || component.back() == L' '))
      return true;
    start = end + 1;
  }
  return false;
}

bool names_a_device(const std::wstring& path) {
  if (is_device_form(path)) return false;
  wchar_t buffer[MAX_PATH];
  DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
  if (length == 0) return false;
  if (length < MAX_PATH) return is_device_form(std::wstring_view(buffer, length));
  std::wstring full(length, L'\0');
  length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  return length > 0 && length < full.size() && is_device_form(std::wstring_view(full.data(), length));
}

}  // namespace

bool spells_another_entry(const std::string& path) {
  if (path.empty()) return false;
  std::wstring wide;
  if (!to_wide(path, wide)) return true;
  if (is_verbatim(wide)) return false;
  return has_trimmed_component(wide) || names_a_device(wide);
}

}  // namespace velmora::platform::win32
