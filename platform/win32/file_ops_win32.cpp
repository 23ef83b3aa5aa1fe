// The operations of a crash-safe save, Windows backend.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/internal/seam.h"
#include "platform/platform.h"
#include "platform/win32/scoped_handle.h"

namespace velmora::platform {

namespace {

// ReplaceFileA fails on relative names under Wine (ERROR_DIRECTORY), and a
// full name is what it is documented for.
std::string full_path(const std::string& path) {
  char buffer[MAX_PATH] = {};
  const DWORD length = ::GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
  if (length == 0 || length >= MAX_PATH) return path;
  return std::string(buffer, length);
}

bool exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

replace_result replace_file(const std::string& source, const std::string& target) {
  if (internal::seam_file_fault(file_op::replace, target) != file_fault::none) return replace_result::refused;
  const std::string from = full_path(source);
  const std::string to = full_path(target);
  if (exists(to)) {
    // The one replace that goes through while other processes read the
    // target sharing delete access (MoveFileExA is refused then), and that
    // keeps the target's access list, attributes and short name. It is not
    // one step: the backup name says where the old file lies meanwhile.
    const std::string aside = from + replaced_aside_suffix;
    if (::ReplaceFileA(to.c_str(), from.c_str(), aside.c_str(), 0, nullptr, nullptr)) {
      ::DeleteFileA(aside.c_str());  // a reader still holding it keeps it until it closes
      return replace_result::replaced;
    }
    const DWORD error = ::GetLastError();
    // Refused after the old file was moved aside: put it back.
    if (!exists(to) && exists(aside)) ::MoveFileExA(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    if (error != ERROR_FILE_NOT_FOUND || exists(to)) return replace_result::refused;
    // The target went away in between: a plain move finishes the job.
  }
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? replace_result::replaced
             : replace_result::refused;
}

bool move_if_absent(const std::string& source, const std::string& target) {
  return ::MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}

std::string resolve_links(const std::string& path) { return path; }

bool process_is_running(std::uint32_t pid) {
  win32::scoped_kernel_handle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process.valid()) return ::GetLastError() == ERROR_ACCESS_DENIED;  // there, not ours
  DWORD code = 0;
  return ::GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
}

bool keep_copy(const std::string& source, const std::string& copy) {
  return ::CopyFileA(source.c_str(), copy.c_str(), FALSE) != FALSE;
}

std::vector<std::string> directory_entries(const std::string& directory, const std::string& prefix,
                                           const std::string& suffix) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found = {};
  const std::string pattern = directory + '\\' + prefix + '*' + suffix;
  win32::scoped_find_handle search(::FindFirstFileA(pattern.c_str(), &found));
  if (!search.valid()) return names;
  do {
    // The pattern also matches short 8.3 names: the long name decides.
    const std::string name = found.cFileName;
    if (name.size() < prefix.size() + suffix.size()) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    names.push_back(name);
  } while (::FindNextFileA(search.get(), &found));
  return names;
}

bool remove_if_abandoned(const std::string& path, std::uint32_t writer) {
  if (writer != process_id() && process_is_running(writer)) return false;
  // The writer's handle shares no delete access, so while it is open this
  // fails with a sharing violation and the file stays.
  return ::DeleteFileA(path.c_str()) != FALSE;
}

}  // namespace velmora::platform
