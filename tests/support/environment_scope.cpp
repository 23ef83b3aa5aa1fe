#include "tests/support/environment_scope.h"

#include <cstdlib>

namespace velmora::test_support {

namespace {

void assign(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes a variable in the C runtime's copy, which is what
  // getenv reads.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) setenv(name.c_str(), value->c_str(), 1);
  else unsetenv(name.c_str());
#endif
}

}  // namespace

environment_scope::environment_scope(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  assign(name_, value);
}

environment_scope::~environment_scope() { assign(name_, previous_); }

}  // namespace velmora::test_support
