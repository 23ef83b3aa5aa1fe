// The fields of a struct stat in the terms of file_attributes, shared by the
// attribute query by path and by the streams' query of an open file, so that
// both describe one file alike.
#ifndef VELMORA_PLATFORM_POSIX_STAT_FIELDS_H
#define VELMORA_PLATFORM_POSIX_STAT_FIELDS_H

#include <sys/stat.h>

#include <cstdint>

#include "platform/file_types.h"
#include "platform/internal/seam.h"

namespace velmora::platform::posix {

inline constexpr std::uint64_t nanoseconds_per_second = 1000000000u;

// The last-write time in nanoseconds since the epoch, rounded as the test
// seam asks.
inline std::uint64_t write_time_of(const struct stat& st) {
  // Times before the epoch cannot come from a save; they wrap, which keeps them
  // distinct, and only equality is ever asked.
  const auto seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  const auto nanoseconds = static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return internal::seam_round_write_time(seconds * nanoseconds_per_second + nanoseconds, 1);
}

// Device and inode mixed into 64 bits (a splitmix64 finaliser over both), so
// that a replacement by rename shows even when time and size match. Never 0.
inline std::uint64_t identity_of(const struct stat& st) {
  std::uint64_t x = static_cast<std::uint64_t>(st.st_dev) * 0x9E3779B97F4A7C15u ^
                    static_cast<std::uint64_t>(st.st_ino);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  x ^= x >> 31;
  return x == 0 ? 1 : x;
}

// Directories report size 0, as the Windows attribute query and directory
// search do.
inline std::uint64_t size_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// All three, as query_file_attributes gives them.
inline file_attributes attributes_of(const struct stat& st) {
  file_attributes out;
  out.write_time = write_time_of(st);
  out.size = size_of(st);
  out.identity = identity_of(st);
  return out;
}

}  // namespace velmora::platform::posix

#endif  // VELMORA_PLATFORM_POSIX_STAT_FIELDS_H
