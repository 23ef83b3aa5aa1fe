// Child roles: code that a multi-process test runs in another process.
//
// Every test executable that links velmora_test_support gets its main() from
// it (test_main.cpp). Started as `<test executable> --child=<role> args...`,
// that main runs the role registered under <role> instead of the tests and
// exits with the role's result. Nothing else is needed:
//
//   VELMORA_CHILD_ROLE(count_under_mutex) {
//     // `args` holds the arguments after --child=count_under_mutex
//     return args.size() == 2 ? 0 : 2;
//   }
//
//   TEST(Thing, WorksAcrossProcesses) {
//     auto child = velmora::test_support::child_process::start_role(
//         "count_under_mutex", {"a", "b"});
//     ASSERT_TRUE(child.valid());
//     EXPECT_EQ(child.wait(), 0);
//   }
//
// A role runs without GoogleTest: report failure through the exit code (and
// stderr), and keep roles in the same source file as the tests that start
// them. Exit code 3 means "no such role".
#ifndef VELMORA_TESTS_SUPPORT_CHILD_ROLE_H
#define VELMORA_TESTS_SUPPORT_CHILD_ROLE_H

#include <string>
#include <vector>

namespace velmora::test_support {

using child_role_main = int (*)(const std::vector<std::string>& args);

// The first argument that selects a role: "--child=<role>".
inline constexpr char child_role_flag[] = "--child=";

// Exit code of a child started with a role that nobody registered.
inline constexpr int unknown_role_exit_code = 3;

// Registers `main` under `role`; gives true (for static registration).
bool register_child_role(const char* role, child_role_main main);

// When argv[1] is "--child=<role>", runs that role with argv[2...] and puts its
// result in `exit_code`; gives whether it did.
bool run_child_role(int argc, char** argv, int& exit_code);

}  // namespace velmora::test_support

#define VELMORA_CHILD_ROLE(role)                                                       \
  static int velmora_child_role_##role(const std::vector<std::string>& args);          \
  [[maybe_unused]] static const bool velmora_child_role_registered_##role =            \
      ::velmora::test_support::register_child_role(#role, &velmora_child_role_##role); \
  static int velmora_child_role_##role([[maybe_unused]] const std::vector<std::string>& args)

#endif  // VELMORA_TESTS_SUPPORT_CHILD_ROLE_H
