// The system directory and the executable's path, from the seam and without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/environment_scope.h"
#include "tests/support/seam_scope.h"

namespace velmora::platform {
namespace {

using test_support::environment_scope;

TEST(LocationsTest, SeamGivesBothLocations) {
  test_support::seam_scope seam;
  EXPECT_EQ(system_directory(), seam.system_directory());
  EXPECT_EQ(executable_path(), seam.executable_path());
  EXPECT_TRUE(std::filesystem::is_directory(seam.system_directory()));
  EXPECT_TRUE(std::filesystem::is_directory(seam.executable_directory()));
}

TEST(LocationsTest, WithoutSeamTheExecutableIsThisProgram) {
  set_test_seam(nullptr);
  const std::string path = executable_path();
  EXPECT_EQ(path, test_support::self_executable());
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

#ifdef _WIN32
TEST(LocationsTest, WithoutSeamTheSystemDirectoryIsWindowsOwn) {
  set_test_seam(nullptr);
  const std::string directory = system_directory();
  ASSERT_FALSE(directory.empty());
  EXPECT_NE(directory.back(), '\\');
  EXPECT_TRUE(std::filesystem::is_directory(directory));
  EXPECT_EQ(path_separator, '\\');
}

#ifdef _WIN64
// Under WoW64 a 32-bit program's system directory is redirected; the 64-bit
// build names that directory, so both keep one store.
TEST(LocationsTest, WithoutSeamA64BitProgramUsesThe32BitProgramsDirectory) {
  set_test_seam(nullptr);
  char wow64[MAX_PATH] = {};
  const UINT length = ::GetSystemWow64DirectoryA(wow64, MAX_PATH);
  ASSERT_GT(length, 0u) << "no WoW64 here, error " << ::GetLastError();
  char own[MAX_PATH] = {};
  ASSERT_GT(::GetSystemDirectoryA(own, MAX_PATH), 0u);
  EXPECT_EQ(system_directory(), std::string(wow64, length));
  EXPECT_NE(system_directory(), std::string(own));
}
#endif
#else
struct system_directory_case {
  const char* name;
  bool set;
  const char* value;
  const char* expected;
};

class SystemDirectoryTest : public testing::TestWithParam<system_directory_case> {};

TEST_P(SystemDirectoryTest, ComesFromTheEnvironmentOrTheDefault) {
  set_test_seam(nullptr);
  const system_directory_case& c = GetParam();
  environment_scope variable("VELMORA_SYSTEM_DIR",
                             c.set ? std::optional<std::string>(c.value) : std::nullopt);
  EXPECT_EQ(system_directory(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemDirectoryTest,
    testing::Values(system_directory_case{"unset", false, "", "/var/lib/velmora"},
                    system_directory_case{"empty", true, "", "/var/lib/velmora"},
                    system_directory_case{"set", true, "/srv/velmora-a", "/srv/velmora-a"},
                    system_directory_case{"trailing_slash", true, "/srv/velmora-b/",
                                          "/srv/velmora-b"}),
    [](const testing::TestParamInfo<system_directory_case>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(LocationsTest, SeamWinsOverTheEnvironment) {
  environment_scope variable("VELMORA_SYSTEM_DIR", std::string("/srv/ignored"));
  test_support::seam_scope seam;
  EXPECT_EQ(system_directory(), seam.system_directory());
  EXPECT_EQ(path_separator, '/');
}
#endif

TEST(LocationsTest, ProcessIdIsThisProcess) {
  EXPECT_NE(process_id(), 0u);
  EXPECT_EQ(process_id(), process_id());
}

}  // namespace
}  // namespace velmora::platform
