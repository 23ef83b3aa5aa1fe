// Files, directories and process services, Windows backend.
#include <windows.h>

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/internal/seam.h"
#include "platform/platform.h"
#include "platform/win32/file_calls.h"
#include "platform/win32/file_error_win32.h"
#include "platform/win32/handle_attributes.h"
#include "platform/win32/path_spelling.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform {

namespace {

using win32::join_halves;

// The size of the buffers that the system calls below write into.
constexpr DWORD path_buffer_size = 260;

// These calls write a zero-terminated text and give its length, 0 on failure,
// and a length that fills the buffer when the text did not fit.
std::string text_of(const char* buffer, DWORD length) {
  if (length == 0 || length >= path_buffer_size) return std::string();
  return std::string(buffer, length);
}

}  // namespace

bool query_file_attributes(const std::string& path, file_attributes& out) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  out.write_time = win32::write_time_of(data.ftLastWriteTime);
  out.size = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                 ? 0
                 : join_halves(data.nFileSizeHigh, data.nFileSizeLow);
  out.identity = 0;  // the standard information holds no file identity
  return true;
}

std::uint64_t monotonic_milliseconds() { return ::GetTickCount64(); }

std::uint64_t current_file_time() {
  FILETIME now = {};
  ::GetSystemTimeAsFileTime(&now);
  return win32::write_time_of(now);
}

namespace {

// What a look that failed with `error` found: missing only where the error
// says that nothing is there (the rule that the opens' not_found follows
// too), else unknown.
file_size_answer failed_look(DWORD error) {
  if (win32::nothing_there(error)) return {};
  return file_size_answer::unknown_because(error);
}

// The error that the test seam makes the look at `path` fail with, set as
// the last error; 0 when the system is to be asked.
DWORD seam_lookup_error(const std::string& path) {
  const DWORD error = internal::seam_size_lookup_error(path);
  if (error != 0) ::SetLastError(error);
  return error;
}

// The search gives disk_file_size its answer: the entry that the search for
// `path` finds first.
file_size_answer searched_size(const std::string& path) {
  if (const DWORD error = seam_lookup_error(path)) return failed_look(error);
  WIN32_FIND_DATAA found = {};
  win32::scoped_find_handle search(::FindFirstFileA(path.c_str(), &found));
  if (!search.valid()) return failed_look(::GetLastError());
  return file_size_answer::found_with(join_halves(found.nFileSizeHigh, found.nFileSizeLow));
}

// GetFileAttributesExA for disk_file_size, or what the test seam makes of it.
bool query_size_attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  if (seam_lookup_error(path) != 0) return false;
  const test_seam* seam = internal::current_seam();
  if (seam == nullptr || seam->size_query_hook == nullptr)
    return ::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
  test_seam::size_query_answer answer;
  if (!seam->size_query_hook(seam->size_query_context, path, answer)) {
    ::SetLastError(answer.error);
    return false;
  }
  data.dwFileAttributes = answer.attributes;
  data.nFileSizeHigh = static_cast<DWORD>(answer.size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(answer.size);
  return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The length of a leading "\\?\" (or "\??\"), whose question mark is no
// wildcard: it marks a path that skips the path rules. 0 when there is none.
std::size_t verbatim_prefix_length(const std::string& path) {
  const bool verbatim = path.size() >= 4 && is_separator(path[0]) &&
                        (is_separator(path[1]) || path[1] == '?') && path[2] == '?' &&
                        is_separator(path[3]);
  return verbatim ? 4 : 0;
}

// Whether the attribute query of `path` resolves the very entry that the
// search for it finds. The search splits the path into a directory and a
// last component that it matches against that directory's names; the
// attribute query opens the path whole. They part where the path is not a
// plain name in a directory:
//   - a path ending in a separator, which the search refuses;
//   - a component ending in a dot or a space, which the path rules of the two
//     calls may trim differently;
//   - a colon past the drive (a stream, or a device such as "COM1:");
//   - a device name;
//   - the \\?\ and \\.\ forms, which bypass the path rules;
//   - a path as long as the ANSI calls' 260-character buffers or longer.
// Byte tests suffice in double-byte code pages too: no trailing byte of a
// double-byte character is below 0x40, where the dot, the space, the colon
// and the wildcards lie; a trailing byte that looks like a backslash only
// makes the last component look shorter, never plainer.
bool plain_path(const std::string& path) {
  if (path.empty() || path.size() >= path_buffer_size) return false;
  if (verbatim_prefix_length(path) > 0) return false;
  if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && path[2] == '.')
    return false;
  if (path.find(':', 2) != std::string::npos) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool component_ends = i + 1 == path.size() || is_separator(path[i + 1]);
    if (component_ends && (path[i] == '.' || path[i] == ' ')) return false;
  }
  if (is_separator(path.back())) return false;
  std::size_t start = path.size();
  while (start > 0 && !is_separator(path[start - 1])) --start;
  return !win32::may_name_a_device(std::string_view(path).substr(start));
}

}  // namespace

file_size_answer look_up_file_size(const std::string& path) {
  const file_size_answer nothing;
  // The system takes the name up to a zero byte: that names another file.
  if (path.find('\0') != std::string::npos) return nothing;
  // No Windows file name holds a wildcard; the search would instead find some
  // other file whose name matches the pattern. Besides '*' and '?', the
  // search takes '<', '>' and '"' for the DOS forms of the wildcards.
  if (path.find_first_of("*?<>\"", verbatim_prefix_length(path)) != std::string::npos)
    return nothing;
  // Nor is a path that the system takes to an entry of another name, or to a
  // device (see path_spelling.h).
  if (win32::spells_another_entry(path)) return nothing;
  // The search opens the directory and a search handle for every call; one
  // attribute query costs far less (about 30 times less under Wine). It
  // answers for plain paths naming a file, and for those it finds nothing
  // at. Everything else goes to the search itself: directories, reparse
  // points, and refusals other than "not found" (a file that the system
  // keeps from being opened, such as the paging file, a file waiting to be
  // deleted, or a directory that may be listed but not opened).
  if (plain_path(path)) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (query_size_attributes(path, data)) {
      if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
        return file_size_answer::found_with(join_halves(data.nFileSizeHigh, data.nFileSizeLow));
    } else {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return nothing;
    }
  }
  return searched_size(path);
}

std::uint64_t disk_file_size(const std::string& path) { return look_up_file_size(path).size; }

std::string system_directory() {
  std::string seam = internal::seam_system_directory();
  if (!seam.empty()) return seam;
#ifdef _WIN64
  // A 32-bit module's opens in its system directory land in SysWOW64. The
  // 64-bit module keeps its files there too, so hosts of both bitnesses on one
  // machine share one store. Without WoW64 the call fails.
  char wow64[path_buffer_size] = {};
  std::string shared = text_of(wow64, ::GetSystemWow64DirectoryA(wow64, path_buffer_size));
  if (!shared.empty()) return shared;
#endif
  char buffer[path_buffer_size] = {};
  return text_of(buffer, ::GetSystemDirectoryA(buffer, path_buffer_size));
}

std::string executable_path() {
  std::string seam = internal::seam_executable_path();
  if (!seam.empty()) return seam;
  char buffer[path_buffer_size] = {};
  // A truncated path names some other file: treated as failure.
  return text_of(buffer, ::GetModuleFileNameA(nullptr, buffer, path_buffer_size));
}

std::optional<std::size_t> probe_open_read(const std::string& path, void* buffer, std::size_t count,
                                           file_error* error) {
  // A replace of the store by another process holds it for a moment, which
  // the probe waits out rather than take for a file that cannot be opened.
  constexpr win32::open_request probe_request{
      GENERIC_READ | GENERIC_WRITE, win32::open_disposition::open_or_create,
      win32::regular_check::by_caller, win32::sharing_violation::waited_out};
  win32::scoped_file_handle file = win32::open_file(path, probe_request, error);
  if (!file.valid() || !win32::query_file_kind(file.get(), path, error)) return std::nullopt;
  if (count > INT_MAX) count = INT_MAX;  // ReadFile takes its count as a DWORD
  std::size_t done = 0;
  while (done < count) {
    DWORD got = 0;
    if (!win32::read_file(file.get(), path, static_cast<char*>(buffer) + done,
                          static_cast<DWORD>(count - done), got) ||
        got == 0)
      break;
    done += got;
  }
  return done;
}

// The store's access list decides, and a replace keeps it: nothing to add.
std::string describe_sharing(const std::string&) { return std::string(); }

bool remove_file(const std::string& path) { return ::DeleteFileA(path.c_str()) != FALSE; }

std::uint32_t process_id() { return ::GetCurrentProcessId(); }

std::uint64_t current_thread_id() noexcept { return ::GetCurrentThreadId(); }

void sleep_milliseconds(unsigned milliseconds) { ::Sleep(milliseconds); }

bool writes_virtualised() {
  if (const std::optional<bool> seam = internal::seam_writes_virtualised()) return *seam;
  win32::scoped_kernel_handle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  DWORD enabled = 0;
  DWORD length = 0;
  if (!::GetTokenInformation(token.get(), TokenVirtualizationEnabled, &enabled, sizeof enabled,
                             &length))
    return false;  // before Vista there is no virtualisation to ask about
  return enabled != 0;
}

std::optional<std::uint32_t> session_id() {
  DWORD session = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return std::nullopt;
  return session;
}

}  // namespace velmora::platform
