#include "tests/support/child_role.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace velmora::test_support {

namespace {

// Filled by static initialisers before main; read only afterwards.
std::map<std::string, child_role_main>& roles() {
  static std::map<std::string, child_role_main> registered;
  return registered;
}

}  // namespace

bool register_child_role(const char* role, child_role_main main) {
  roles()[role] = main;
  return true;
}

bool run_child_role(int argc, char** argv, int& exit_code) {
  const std::size_t flag_length = std::strlen(child_role_flag);
  if (argc < 2 || std::strncmp(argv[1], child_role_flag, flag_length) != 0) return false;
  const std::string role = argv[1] + flag_length;
  const auto found = roles().find(role);
  if (found == roles().end()) {
    std::fprintf(stderr, "no child role named '%s'\n", role.c_str());
    exit_code = unknown_role_exit_code;
    return true;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  exit_code = found->second(args);
  return true;
}

}  // namespace velmora::test_support
