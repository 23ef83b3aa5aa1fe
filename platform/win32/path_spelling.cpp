#include "platform/win32/path_spelling.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace velmora::platform::win32 {

namespace {

template <typename Char>
bool is_separator(Char c) {
  return c == Char('\\') || c == Char('/');
}

// "\\?\" and "\??\": no path rules apply.
template <typename Char>
bool is_verbatim(std::basic_string_view<Char> path) {
  return path.size() >= 4 && is_separator(path[0]) &&
         (is_separator(path[1]) || path[1] == Char('?')) && path[2] == Char('?') &&
         is_separator(path[3]);
}

// "\\.\": a device's namespace, asked for by name.
bool is_device_form(std::wstring_view path) {
  return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) && path[2] == L'.' &&
         is_separator(path[3]);
}

bool is_ascii(std::string_view path) {
  return std::all_of(path.begin(), path.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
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

template <typename Char>
constexpr Char dots[] = {Char('.'), Char('.'), Char(0)};

// Whether a component other than "." and ".." ends in a dot or a space. On
// the bytes of an ASCII path, else on its characters: a double-byte
// character's second byte may be a backslash's.
template <typename Char>
bool has_trimmed_component(std::basic_string_view<Char> path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != Char('.') && path[i] != Char(' ')) continue;
    if (i + 1 < path.size() && !is_separator(path[i + 1])) continue;
    std::size_t start = i;
    while (start > 0 && !is_separator(path[start - 1])) --start;
    const std::basic_string_view<Char> component = path.substr(start, i + 1 - start);
    const bool relative = component == std::basic_string_view<Char>(dots<Char>, 1) ||
                          component == std::basic_string_view<Char>(dots<Char>, 2);
    if (!relative) return true;
  }
  return false;
}

// The system's own answer, for the version that runs: the full path of a
// device's name is "\\.\<device>".
bool names_a_device(const std::wstring& path) {
  if (is_device_form(path)) return false;
  wchar_t buffer[MAX_PATH];
  DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
  if (length == 0) return false;
  if (length < MAX_PATH) return is_device_form(std::wstring_view(buffer, length));
  std::wstring full(length, L'\0');
  length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  return length > 0 && length < full.size() &&
         is_device_form(std::wstring_view(full.data(), length));
}

// The last component as the bytes show it. In a double-byte code page a
// second byte that is a backslash's may make it look shorter than it is,
// never longer: a question that this starts is then answered by the system.
std::string_view last_component(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && !is_separator(path[start - 1])) --start;
  return path.substr(start);
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool names_equal_ignoring_case(std::string_view name, std::string_view reserved) {
  if (name.size() != reserved.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (ascii_upper(name[i]) != reserved[i]) return false;
  }
  return true;
}

}  // namespace

bool may_name_a_device(std::string_view component) {
  // Every path that a reload verifies comes here: no device name is longer
  // than seven characters before its dot or colon.
  std::size_t end = 0;
  while (end < component.size() && end < 8 && component[end] != '.' && component[end] != ':') ++end;
  std::string_view base = component.substr(0, end);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  switch (base.size()) {
    case 3:
      return names_equal_ignoring_case(base, "CON") || names_equal_ignoring_case(base, "PRN") ||
             names_equal_ignoring_case(base, "AUX") || names_equal_ignoring_case(base, "NUL");
    case 4:
      return names_equal_ignoring_case(base.substr(0, 3), "COM") ||
             names_equal_ignoring_case(base.substr(0, 3), "LPT");
    case 6: return names_equal_ignoring_case(base, "CONIN$");
    case 7: return names_equal_ignoring_case(base, "CONOUT$");
    default: return false;
  }
}

// Asked of every path that a reload verifies and the provider offers, so the
// plain ASCII path costs one look at its bytes: the code page converts only
// other paths, and only a name that may be a device is put to the system.
bool spells_another_entry(const std::string& path) {
  if (path.empty()) return false;
  const bool ascii = is_ascii(path);
  std::wstring wide;
  if (!ascii && !to_wide(path, wide)) return true;
  if (is_verbatim(std::string_view(path))) return false;
  if (ascii ? has_trimmed_component(std::string_view(path))
            : has_trimmed_component(std::wstring_view(wide)))
    return true;
  if (!may_name_a_device(last_component(path))) return false;
  return (!ascii || to_wide(path, wide)) && names_a_device(wide);
}

}  // namespace velmora::platform::win32
