// The attributes of an open file handle in the terms of file_attributes, for
// the streams' query of an open file; the write time's conversion is shared
// with the attribute query by path, so that both describe one file alike.
#ifndef VELMORA_PLATFORM_WIN32_HANDLE_ATTRIBUTES_H
#define VELMORA_PLATFORM_WIN32_HANDLE_ATTRIBUTES_H

#include <windows.h>

#include <cstdint>

#include "platform/file_types.h"
#include "platform/internal/seam.h"

namespace velmora::platform::win32 {

// A FILETIME counts 100 ns intervals.
inline constexpr std::uint64_t nanoseconds_per_file_time_tick = 100;

// The 64-bit value of the two halves that the system gives a size or a time in.
inline std::uint64_t join_halves(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// A last-write time as one 64-bit value, rounded as the test seam asks.
inline std::uint64_t write_time_of(const FILETIME& time) {
  // Equal 64-bit values are exactly what CompareFileTime reports as 0.
  return internal::seam_round_write_time(join_halves(time.dwHighDateTime, time.dwLowDateTime),
                                         nanoseconds_per_file_time_tick);
}

// False, leaving `out` untouched, when the handle cannot be queried. No
// identity, as the attribute query by path has none to compare it with (the
// file index would cost a volume query on every look at the store).
inline bool query_handle(HANDLE handle, file_attributes& out) {
  FILE_BASIC_INFO basic = {};
  LARGE_INTEGER size = {};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  // Directories report size 0, as the directory search does.
  const bool directory = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!directory && !::GetFileSizeEx(handle, &size)) return false;
  FILETIME written = {};
  written.dwLowDateTime = static_cast<DWORD>(basic.LastWriteTime.QuadPart);
  written.dwHighDateTime =
      static_cast<DWORD>(static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart) >> 32);
  out.write_time = write_time_of(written);
  out.size = directory ? 0 : static_cast<std::uint64_t>(size.QuadPart);
  out.identity = 0;
  return true;
}

}  // namespace velmora::platform::win32

#endif  // VELMORA_PLATFORM_WIN32_HANDLE_ATTRIBUTES_H
