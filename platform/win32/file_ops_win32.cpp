// The operations of a crash-safe save, Windows backend.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/internal/seam.h"
#include "platform/platform.h"
#include "platform/win32/file_calls.h"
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

bool is_empty_file(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  return ::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
         (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && data.nFileSizeHigh == 0 &&
         data.nFileSizeLow == 0;
}

// After a replace that failed once the target lay aside: the target back in
// its place. Also over an empty file that took the name meanwhile, which only
// a version probe makes (no save writes one): else the probe's file would
// stand for the store, and the old store stay aside.
void put_back(const std::string& aside, const std::string& target) {
  if (!exists(aside)) return;
  if (!exists(target)) {
    ::MoveFileExA(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  } else if (is_empty_file(target)) {
    ::MoveFileExA(aside.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
}

std::string mark_name(const std::string& token) {
  return internal::seam_mutex_name(("velmora-save-" + token).c_str());
}

}  // namespace

replace_result replace_file(const std::string& source, const std::string& target) {
  if (!win32::may_replace(target)) return replace_result::refused;
  const std::string from = full_path(source);
  const std::string to = full_path(target);
  if (exists(to)) {
    // The one replace that goes through while other processes read the
    // target sharing delete access (MoveFileExA is refused then), and that
    // keeps the target's access list, attributes and short name. It is not
    // one step: the backup name says where the old file lies meanwhile.
    const std::string aside = from + replaced_aside_suffix;
    if (win32::replace_moving_aside(to, from, aside)) {
      ::DeleteFileA(aside.c_str());  // a reader still holding it keeps it until it closes
      return replace_result::replaced;
    }
    const DWORD error = ::GetLastError();
    put_back(aside, to);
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

bool move_over(const std::string& source, const std::string& target) {
  return ::MoveFileExA(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

std::optional<std::string> resolve_links(const std::string& path, file_error*) { return path; }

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

bool remove_if_abandoned(const std::string& path) {
  // The writer's handle shares no delete access, so while it is open this
  // fails with a sharing violation and the file stays.
  return ::DeleteFileA(path.c_str()) != FALSE;
}

save_mark save_mark::make(const std::string& token) {
  // The creator's default access list: another user's process cannot open
  // it, which save_is_marked counts as held all the same.
  HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, mark_name(token).c_str());
  return event == nullptr ? save_mark() : save_mark(reinterpret_cast<std::intptr_t>(event));
}

void save_mark::release() noexcept {
  if (handle_ == no_handle) return;
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = no_handle;
}

bool save_is_marked(const std::string& token) {
  const win32::scoped_kernel_handle event(
      ::OpenEventA(SYNCHRONIZE, FALSE, mark_name(token).c_str()));
  return event.valid() || ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

bool same_file(const std::string& a, const std::string& b) {
  const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& out) {
    const win32::scoped_file_handle file = win32::open_to_look(path);  // directories too
    return file.valid() && ::GetFileInformationByHandle(file.get(), &out);
  };
  BY_HANDLE_FILE_INFORMATION ia = {}, ib = {};
  return identity(a, ia) && identity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::string temporary_directory() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathA(sizeof buffer, buffer);
  if (length == 0 || length >= sizeof buffer) return std::string();
  std::string directory(buffer, length);
  // "C:\" keeps its separator.
  while (directory.size() > 3 && (directory.back() == '\\' || directory.back() == '/'))
    directory.pop_back();
  return directory;
}

}  // namespace velmora::platform
