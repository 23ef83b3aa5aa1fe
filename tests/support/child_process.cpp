// The system-independent part of child_process.
#include "tests/support/child_process.h"

namespace velmora::test_support {

child_process::child_process(child_process&& other) noexcept
    : native_(other.native_), ended_(other.ended_), exit_code_(other.exit_code_) {
  other.native_ = 0;
}

child_process& child_process::operator=(child_process&& other) noexcept {
  if (this != &other) {
    reset();
    native_ = other.native_;
    ended_ = other.ended_;
    exit_code_ = other.exit_code_;
    other.native_ = 0;
  }
  return *this;
}

child_process::~child_process() { reset(); }

child_process child_process::start_role(const std::string& role,
                                        const std::vector<std::string>& arguments) {
  std::vector<std::string> all;
  all.reserve(arguments.size() + 1);
  all.push_back(child_role_flag + role);
  all.insert(all.end(), arguments.begin(), arguments.end());
  return start(self_executable(), all);
}

}  // namespace velmora::test_support
