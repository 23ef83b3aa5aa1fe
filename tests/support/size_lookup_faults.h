// The platform's size-lookup seam for tests: the look for the entry at chosen
// paths (look_up_file_size, disk_file_size, the change watch's look) fails
// with a chosen system error, as a directory that this user may not search,
// a device error or a drive that is not ready would make it fail.
//
//   size_lookup_faults faults(seam.seam());
//   faults.fail(path, EACCES);  // every look at `path` fails so, until clear()
#ifndef VELMORA_TESTS_SUPPORT_SIZE_LOOKUP_FAULTS_H
#define VELMORA_TESTS_SUPPORT_SIZE_LOOKUP_FAULTS_H

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace velmora::test_support {

// The system's error for a look refused for want of the right to it.
#ifdef _WIN32
inline constexpr std::uint32_t access_denied_error = 5;  // ERROR_ACCESS_DENIED
#else
inline constexpr std::uint32_t access_denied_error = EACCES;
#endif

class size_lookup_faults {
 public:
  // Installs the hook into `seam` (which must be the installed one) and takes
  // it out again at the end.
  explicit size_lookup_faults(platform::test_seam& seam) : seam_(seam) {
    seam_.size_lookup_error_hook = &hook;
    seam_.size_lookup_error_context = this;
  }
  ~size_lookup_faults() {
    seam_.size_lookup_error_hook = nullptr;
    seam_.size_lookup_error_context = nullptr;
  }
  size_lookup_faults(const size_lookup_faults&) = delete;
  size_lookup_faults& operator=(const size_lookup_faults&) = delete;

  // Every look at exactly `path` fails with `error` (errno; a Win32 code).
  void fail(const std::string& path, std::uint32_t error) {
    const std::lock_guard<std::mutex> guard(lock_);
    failing_[path] = error;
  }
  // The looks ask the system again.
  void clear() {
    const std::lock_guard<std::mutex> guard(lock_);
    failing_.clear();
  }
  // How many looks failed so.
  int failed() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return failed_;
  }

 private:
  static std::uint32_t hook(void* context, const std::string& path) {
    auto& self = *static_cast<size_lookup_faults*>(context);
    const std::lock_guard<std::mutex> guard(self.lock_);
    const auto found = self.failing_.find(path);
    if (found == self.failing_.end()) return 0;
    ++self.failed_;
    return found->second;
  }

  platform::test_seam& seam_;
  mutable std::mutex lock_;
  std::map<std::string, std::uint32_t> failing_;
  int failed_ = 0;
};

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_SIZE_LOOKUP_FAULTS_H
