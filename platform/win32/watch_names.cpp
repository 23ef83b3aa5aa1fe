#include "platform/win32/watch_names.h"

#include <cstddef>

namespace velmora::platform::win32 {

namespace {

// The ANSI calls' path limit, which the store's paths keep to.
constexpr std::size_t path_limit = 260;

// The shape of a generated short name ("PROGRA~1.TXT"): a notification may
// name a file by it, or a path may, where the other names it by its long
// name. Wider than the system's rule; a name caught here only costs a watch.
// Every record's path comes through these tests at every pass: plain loops
// over the characters, ASCII bytes or UTF-16 alike.
template <typename Char>
bool short_name_shape(std::basic_string_view<Char> name) {
  if (name.size() > 12) return false;
  std::size_t tilde = name.size();
  std::size_t dot = name.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == Char('~') && tilde == name.size()) tilde = i;
    if (name[i] == Char('.') && dot == name.size()) dot = i;
  }
  if (tilde + 1 >= name.size() || name[tilde + 1] < Char('0') || name[tilde + 1] > Char('9'))
    return false;
  const std::size_t extension = dot == name.size() ? 0 : name.size() - dot - 1;
  return dot <= 8 && extension <= 3 && tilde < dot;
}

template <typename Char>
bool reserved_in_names(Char c) {
  switch (c) {
    case Char(':'):
    case Char('*'):
    case Char('?'):
    case Char('<'):
    case Char('>'):
    case Char('"'):
    case Char('|'): return true;
    default: return static_cast<unsigned>(c) < 0x20;
  }
}

// A component that names one entry in its directory by its long name.
template <typename Char>
bool plain_component(std::basic_string_view<Char> name) {
  // A trailing dot: "." and ".." as well.
  if (name.empty() || name.back() == Char('.') || name.back() == Char(' ')) return false;
  for (Char c : name) {
    if (reserved_in_names(c)) return false;
  }
  return !short_name_shape(name);
}

// Whether `text` (a path: "X:" and a separator first) holds only plain
// components after its root.
template <typename Char>
bool plain_components(std::basic_string_view<Char> text) {
  std::size_t start = 3;
  for (;;) {
    std::size_t stop = start;
    while (stop < text.size() && text[stop] != Char('\\') && text[stop] != Char('/')) ++stop;
    if (!plain_component(text.substr(start, stop - start))) return false;
    if (stop == text.size()) return true;
    start = stop + 1;
  }
}

template <typename Char>
bool rooted_on_a_drive(std::basic_string_view<Char> text) {
  if (text.size() < 4) return false;
  const Char drive = text[0];
  const bool lettered =
      (drive >= Char('A') && drive <= Char('Z')) || (drive >= Char('a') && drive <= Char('z'));
  return lettered && text[1] == Char(':') && (text[2] == Char('\\') || text[2] == Char('/'));
}

bool all_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The key of an ASCII path, checked and folded in one pass over its bytes:
// the usual case, and one that every pass over the list pays for. False for
// a path that has no key, or one that is not ASCII after all.
bool ascii_key(std::string_view path, std::string& key) {
  if (!rooted_on_a_drive(path)) return false;
  const std::size_t size = path.size();
  key.resize(size);
  char* const out = key.data();
  out[0] = path[0] >= 'a' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
  out[1] = ':';
  out[2] = '\\';
  // Of the current component: where it starts, and its first '~' and '.'.
  std::size_t start = 3;
  std::size_t tilde = size;
  std::size_t dot = size;
  for (std::size_t i = 3;; ++i) {
    if (i == size || path[i] == '\\' || path[i] == '/') {
      const std::size_t length = i - start;
      if (length == 0 || path[i - 1] == '.' || path[i - 1] == ' ') return false;  // ".", ".." too
      if (length <= 12 && tilde + 1 < i && path[tilde + 1] >= '0' && path[tilde + 1] <= '9') {
        const std::size_t base = (dot < i ? dot : i) - start;
        const std::size_t extension = dot < i ? i - dot - 1 : 0;
        if (base <= 8 && extension <= 3 && tilde < (dot < i ? dot : i))
          return false;  // a short name
      }
      if (i == size) return true;
      out[i] = '\\';
      start = i + 1;
      tilde = dot = size;
      continue;
    }
    const char c = path[i];
    if (static_cast<unsigned char>(c) >= 0x80 || reserved_in_names(c)) return false;
    if (c == '~' && tilde == size) tilde = i;
    if (c == '.' && dot == size) dot = i;
    out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

}  // namespace

std::wstring widened(std::string_view text, UINT code_page, DWORD flags) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(code_page, flags, text.data(), size, wide.data(), length);
  return wide;
}

void append_folded(std::wstring_view name, std::string& key) {
  bool ascii = true;
  for (wchar_t c : name) ascii = ascii && c < 0x80;
  if (ascii) {
    for (wchar_t c : name) {
      char b = static_cast<char>(c);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
      key.push_back(b == '/' ? '\\' : b);
    }
    return;
  }
  std::wstring upper(name);
  const int length = static_cast<int>(upper.size());
  ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, upper.data(), length, upper.data(), length);
  for (wchar_t& c : upper) {
    if (c == L'/') c = L'\\';
  }
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, upper.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  const std::size_t at = key.size();
  key.resize(at + static_cast<std::size_t>(bytes));
  ::WideCharToMultiByte(CP_UTF8, 0, upper.data(), length, key.data() + at, bytes, nullptr, nullptr);
}

std::wstring wide_of_path(std::string_view path) {
  if (!all_ascii(path)) return widened(path, CP_ACP, MB_ERR_INVALID_CHARS);
  return std::wstring(path.begin(), path.end());
}

bool may_be_short_name(std::wstring_view name) { return short_name_shape(name); }

std::string_view path_key(std::string_view path, std::string& key) {
  if (path.size() < 4 || path.size() >= path_limit) return {};
  if (ascii_key(path, key)) return key;
  if (all_ascii(path)) return {};  // an ASCII path without a key
  const std::wstring wide = wide_of_path(path);
  const std::wstring_view view(wide);
  if (!rooted_on_a_drive(view) || !plain_components(view)) return {};
  key.clear();
  append_folded(view, key);
  return key;
}

}  // namespace velmora::platform::win32
