// How the Windows change watch names paths: keys that fold case and
// separators as the file system compares names, and the tests that tell a
// path which a notification could name from one it could not (short names,
// streams, trailing dots).
#ifndef VELMORA_PLATFORM_WIN32_WATCH_NAMES_H
#define VELMORA_PLATFORM_WIN32_WATCH_NAMES_H

#include <windows.h>

#include <string>
#include <string_view>

namespace velmora::platform::win32 {

// The key of `path` (see change_watch::key_of), made in `key`; empty for a
// path that has none.
std::string_view path_key(std::string_view path, std::string& key);

// Appends `name` to `key` as the file system compares names: case folded (to
// upper case, as NTFS's own table does for the characters that matter),
// separators as backslashes, in UTF-8.
void append_folded(std::wstring_view name, std::string& key);

// The shape of a generated short name ("PROGRA~1.TXT").
bool may_be_short_name(std::wstring_view name);

// A path as the system's wide calls take it: ASCII widened as it is, any
// other text from the ANSI code page, as the ANSI calls read it; "" for text
// that is not valid there.
std::wstring wide_of_path(std::string_view path);

// `text` in `code_page` as UTF-16 ("" when it is not valid there).
std::wstring widened(std::string_view text, UINT code_page, DWORD flags);

inline bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace velmora::platform::win32

#endif  // VELMORA_PLATFORM_WIN32_WATCH_NAMES_H
