// Storage of the test seam, shared by both backends.
#include "platform/internal/seam.h"

namespace velmora::platform {

namespace {

// A plain process-wide pointer: the seam is installed before any other call of
// the platform and left alone while other threads use it, so no lock is owed.
const test_seam* installed_seam = nullptr;

}  // namespace

void set_test_seam(const test_seam* seam) { installed_seam = seam; }

namespace internal {

const test_seam* current_seam() noexcept { return installed_seam; }

std::string seam_system_directory() {
  return installed_seam != nullptr ? installed_seam->system_directory : std::string();
}

std::string seam_executable_path() {
  return installed_seam != nullptr ? installed_seam->executable_path : std::string();
}

std::string seam_mutex_name(const char* name) {
  std::string full = name != nullptr ? name : "";
  if (installed_seam != nullptr) full += installed_seam->mutex_name_suffix;
  return full;
}

std::string seam_mutex_directory() {
  return installed_seam != nullptr ? installed_seam->mutex_directory : std::string();
}

file_fault seam_file_fault(file_op op, const std::string& path) {
  if (installed_seam == nullptr || installed_seam->file_fault_hook == nullptr)
    return file_fault::none;
  return installed_seam->file_fault_hook(installed_seam->file_fault_context, op, path);
}

std::uint32_t seam_size_lookup_error(const std::string& path) {
  if (installed_seam == nullptr || installed_seam->size_lookup_error_hook == nullptr) return 0;
  return installed_seam->size_lookup_error_hook(installed_seam->size_lookup_error_context, path);
}

watch_fault seam_watch_fault(watch_op op, const std::string& key) {
  if (installed_seam == nullptr || installed_seam->watch_fault_hook == nullptr)
    return watch_fault::none;
  return installed_seam->watch_fault_hook(installed_seam->watch_fault_context, op, key);
}

test_seam::watch_layout seam_watch_layout() noexcept {
  return installed_seam != nullptr ? installed_seam->change_watch_layout
                                   : test_seam::watch_layout::automatic;
}

bool seam_mutex_create_fails(const std::string& full_name) {
  return installed_seam != nullptr && installed_seam->mutex_create_fault_hook != nullptr &&
         installed_seam->mutex_create_fault_hook(installed_seam->mutex_create_fault_context,
                                                 full_name);
}

bool seam_mutex_create_denied() noexcept {
  return installed_seam != nullptr && installed_seam->mutex_create_denied;
}

bool seam_mutex_global_denied() noexcept {
  return installed_seam != nullptr && installed_seam->mutex_global_denied;
}

bool seam_mutex_in_session_zero() noexcept {
  return installed_seam != nullptr && installed_seam->mutex_in_session_zero;
}

std::optional<bool> seam_writes_virtualised() noexcept {
  return installed_seam != nullptr ? installed_seam->writes_virtualised : std::nullopt;
}

std::uint64_t seam_round_write_time(std::uint64_t time, std::uint64_t ns_per_tick) {
  if (installed_seam == nullptr || ns_per_tick == 0) return time;
  const std::uint64_t ticks = installed_seam->write_time_granularity_ns / ns_per_tick;
  if (ticks <= 1) return time;
  return time - time % ticks;
}

}  // namespace internal
}  // namespace velmora::platform
