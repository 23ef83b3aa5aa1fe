// Sets (or unsets) one environment variable for the duration of a scope and
// puts the old value back at the end. Not for use while other threads read
// the environment.
#ifndef VELMORA_TESTS_SUPPORT_ENVIRONMENT_SCOPE_H
#define VELMORA_TESTS_SUPPORT_ENVIRONMENT_SCOPE_H

#include <optional>
#include <string>

namespace velmora::test_support {

class environment_scope {
 public:
  // `value` empty-optional unsets the variable.
  environment_scope(std::string name, const std::optional<std::string>& value);
  environment_scope(const environment_scope&) = delete;
  environment_scope& operator=(const environment_scope&) = delete;
  ~environment_scope();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_ENVIRONMENT_SCOPE_H
