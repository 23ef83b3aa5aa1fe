// The main() of every test executable that links velmora_test_support: a
// child role when asked for one (see child_role.h), the tests otherwise.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/child_role.h"

int main(int argc, char** argv) {
  int exit_code = 0;
  if (velmora::test_support::run_child_role(argc, argv, exit_code)) return exit_code;
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
