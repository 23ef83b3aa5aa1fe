// Installs the platform's test seam for one test: the system directory and
// the executable's directory become fresh directories, and every mutex name
// gets a suffix of its own, so tests never touch the real system directory
// and parallel runs never share a mutex.
//
//   TEST(Store, StartsEmpty) {
//     velmora::test_support::seam_scope seam;
//     // platform::system_directory() is seam.system_directory() now
//   }
//
// A child process adopts its parent's seam from two arguments:
//   parent: child_process::start_role("role", seam.child_arguments());
//   child:  velmora::test_support::seam_scope seam(args[0], args[1]);
// so both see the same directories and the same mutexes.
#ifndef VELMORA_TESTS_SUPPORT_SEAM_SCOPE_H
#define VELMORA_TESTS_SUPPORT_SEAM_SCOPE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace velmora::test_support {

class seam_scope {
 public:
  // Makes a temporary root with the directories "system", "program" and
  // "mutex" in it (removed again at the end) and installs the seam.
  seam_scope();
  // Adopts a root and mutex suffix that another seam_scope made; leaves the
  // root in place at the end.
  seam_scope(const std::string& root, const std::string& mutex_suffix);
  seam_scope(const seam_scope&) = delete;
  seam_scope& operator=(const seam_scope&) = delete;
  // Puts back the seam of the scope that was active before this one (scopes
  // nest), or none.
  ~seam_scope();

  const std::string& root() const noexcept { return root_; }
  std::string system_directory() const { return seam_.system_directory; }
  // The directory of executable_path(); the executable file itself need not
  // exist.
  std::string executable_directory() const;
  std::string executable_path() const { return seam_.executable_path; }
  std::string mutex_suffix() const { return seam_.mutex_name_suffix; }

  // Imitates a coarse file-system clock, e.g. 2'000'000'000 for FAT's 2 s.
  // Call it while no other thread uses the platform.
  void set_write_time_granularity_ns(std::uint64_t granularity) {
    seam_.write_time_granularity_ns = granularity;
  }

  // The installed seam itself, for the file-fault hook (file_faults.h).
  platform::test_seam& seam() noexcept { return seam_; }

  // The arguments for a child process's seam_scope(root, suffix).
  std::vector<std::string> child_arguments() const { return {root_, seam_.mutex_name_suffix}; }

 private:
  void install(const std::string& root, const std::string& mutex_suffix);

  std::unique_ptr<temp_dir> owned_root_;
  std::string root_;
  platform::test_seam seam_;
  const platform::test_seam* previous_ = nullptr;
};

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_SEAM_SCOPE_H
