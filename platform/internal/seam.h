// What the backends read from the test seam. Production code never installs a
// seam, so every helper here falls back to the real behaviour when none is set.
#ifndef VELMORA_PLATFORM_INTERNAL_SEAM_H
#define VELMORA_PLATFORM_INTERNAL_SEAM_H

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace velmora::platform::internal {

// The installed seam, or null.
const test_seam* current_seam() noexcept;

// The seam's override for the system directory, or "" when there is none.
std::string seam_system_directory();

// The seam's override for the executable's path, or "" when there is none.
std::string seam_executable_path();

// `name` with the seam's mutex suffix appended.
std::string seam_mutex_name(const char* name);

// The seam's directory for mutex lock files (POSIX), or "" when there is none.
std::string seam_mutex_directory();

// What the seam's file-fault hook makes of `op` on `path`; none without one.
file_fault seam_file_fault(file_op op, const std::string& path);

// The error that the seam makes the system's look for the entry at `path`
// fail with, or 0 to ask the system.
std::uint32_t seam_size_lookup_error(const std::string& path);

// What the seam's watch-fault hook makes of `op` on the directory `key`;
// none without one.
watch_fault seam_watch_fault(watch_op op, const std::string& key);

// The layout of change watches that the seam asks for (automatic without one).
test_seam::watch_layout seam_watch_layout() noexcept;

// Whether the seam's mutex-creation hook fails the creation or opening of the
// mutex `full_name`; false without one.
bool seam_mutex_create_fails(const std::string& full_name);

// Whether the seam has CreateMutexA report access denied (Win32).
bool seam_mutex_create_denied() noexcept;

// Whether the seam keeps the mutexes' global names from being had (Win32).
bool seam_mutex_global_denied() noexcept;

// Whether the seam files bare mutex names as session 0 does (Win32).
bool seam_mutex_in_session_zero() noexcept;

// The seam's answer for writes_virtualised(), or nothing.
std::optional<bool> seam_writes_virtualised() noexcept;

// Rounds `time` down to the seam's write-time granularity. `ns_per_tick` is
// the length of one unit of `time` in nanoseconds (1 on POSIX, 100 for a
// FILETIME); a granularity finer than one tick leaves `time` as it is.
std::uint64_t seam_round_write_time(std::uint64_t time, std::uint64_t ns_per_tick);

}  // namespace velmora::platform::internal

#endif  // VELMORA_PLATFORM_INTERNAL_SEAM_H
