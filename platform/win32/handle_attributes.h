// The attributes of an open file handle in the terms of file_attributes,
// shared by the attribute query by path and by the streams' query of an open
// file, so that both describe one file alike.
#ifndef VELMORA_PLATFORM_WIN32_HANDLE_ATTRIBUTES_H
#define VELMORA_PLATFORM_WIN32_HANDLE_ATTRIBUTES_H

#include <windows.h>

#include <cstdint>

#include "platform/file_types.h"
#include "platform/internal/seam.h"

namespace velmora::platform::win32 {

// A FILETIME counts 100 ns intervals.
inline constexpr std::uint64_t nanoseconds_per_file_time_tick = 100;

inline std::uint64_t join_halves(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

inline std::uint64_t write_time_of(const FILETIME& time) {
  // Equal 64-bit values are exactly what CompareFileTime reports as 0.
  return internal::seam_round_write_time(join_halves(time.dwHighDateTime, time.dwLowDateTime),
                                         nanoseconds_per_file_time_tick);
}

// The volume serial number and the file index mixed into 64 bits (a
// splitmix64 finaliser), so that a replacement shows even when time and size
// match. Never 0.
inline std::uint64_t identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  std::uint64_t x = std::uint64_t{info.dwVolumeSerialNumber} * 0x9E3779B97F4A7C15u ^
                    join_halves(info.nFileIndexHigh, info.nFileIndexLow);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  x ^= x >> 31;
  return x == 0 ? 1 : x;
}

// False, leaving `out` untouched, when the handle cannot be queried.
inline bool query_handle(HANDLE handle, file_attributes& out) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  out.write_time = write_time_of(info.ftLastWriteTime);
  // Directories report size 0, as the directory search does.
  out.size = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                 ? 0
                 : join_halves(info.nFileSizeHigh, info.nFileSizeLow);
  out.identity = identity_of(info);
  return true;
}

}  // namespace velmora::platform::win32

#endif  // VELMORA_PLATFORM_WIN32_HANDLE_ATTRIBUTES_H
