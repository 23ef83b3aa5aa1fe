#include "tests/support/seam_scope.h"

#include <filesystem>
#include <system_error>

namespace velmora::test_support {

namespace {

constexpr const char system_name[] = "system";
constexpr const char program_name[] = "program";
constexpr const char mutex_name[] = "mutex";
constexpr const char executable_name[] = "host.exe";

// The seam that the innermost live scope installed; the platform keeps no
// getter, so the scopes remember it themselves.
const platform::test_seam* active_seam = nullptr;

void make_directory(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
}

}  // namespace

seam_scope::seam_scope() : owned_root_(std::make_unique<temp_dir>()) {
  make_directory(join_path(owned_root_->path(), system_name));
  make_directory(join_path(owned_root_->path(), program_name));
  make_directory(join_path(owned_root_->path(), mutex_name));
  install(owned_root_->path(), unique_name("_test_"));
}

seam_scope::seam_scope(const std::string& root, const std::string& mutex_suffix) {
  install(root, mutex_suffix);
}

seam_scope::~seam_scope() {
  active_seam = previous_;
  platform::set_test_seam(previous_);
}

std::string seam_scope::executable_directory() const { return join_path(root_, program_name); }

void seam_scope::install(const std::string& root, const std::string& mutex_suffix) {
  root_ = root;
  seam_.system_directory = join_path(root, system_name);
  seam_.executable_path = join_path(executable_directory(), executable_name);
  seam_.mutex_name_suffix = mutex_suffix;
  seam_.mutex_directory = join_path(root, mutex_name);
  previous_ = active_seam;
  active_seam = &seam_;
  platform::set_test_seam(&seam_);
}

}  // namespace velmora::test_support
