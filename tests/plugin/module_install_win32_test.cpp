// DllInstall, the export behind "regsvr32 /n /i:user": the class's entries in
// the calling user's own class registry, which needs no administrator, and
// away again; the machine's registry stays as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/plugin/loaded_module.h"

namespace velmora::plugin_test {
namespace {

constexpr char user_class_key[] =
    "Software\\Classes\\CLSID\\{C4CEDAFD-E96F-4221-A8FA-CB1B350C4152}";
constexpr char machine_class_key[] =
    "Software\\Classes\\CLSID\\{C4CEDAFD-E96F-4221-A8FA-CB1B350C4152}";

bool key_exists(HKEY root, const std::string& key) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  ::RegCloseKey(opened);
  return true;
}

// A text value, or "(absent)".
std::string text_value(HKEY root, const std::string& key, const char* name) {
  char buffer[1024] = {};
  DWORD size = sizeof buffer - 1;
  if (::RegGetValueA(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS)
    return "(absent)";
  return buffer;
}

std::string full_module_path() {
  char buffer[MAX_PATH] = {};
  const DWORD length = ::GetFullPathNameA(module_path().c_str(), sizeof buffer, buffer, nullptr);
  return std::string(buffer, length);
}

class ModuleInstall : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(module_.install, nullptr) << "DllInstall is exported";
    module_.install(FALSE, L"user");  // what an earlier run may have left
    ASSERT_FALSE(key_exists(HKEY_CURRENT_USER, user_class_key));
  }
  void TearDown() override { module_.install(FALSE, L"user"); }

  loaded_module module_;
};

TEST_F(ModuleInstall, ForTheUserWritesTheSameEntriesUnderTheUsersClassesAndTakesThemAway) {
  const bool machine_had_it = key_exists(HKEY_LOCAL_MACHINE, machine_class_key);
  ASSERT_EQ(module_.install(TRUE, L"user"), S_OK);
  const std::string server = std::string(user_class_key) + "\\InprocServer32";
  EXPECT_EQ(text_value(HKEY_CURRENT_USER, user_class_key, nullptr), "DownloadLibPlugin Class");
  EXPECT_EQ(::lstrcmpiA(text_value(HKEY_CURRENT_USER, server, nullptr).c_str(),
                        full_module_path().c_str()),
            0)
      << text_value(HKEY_CURRENT_USER, server, nullptr);
  EXPECT_EQ(text_value(HKEY_CURRENT_USER, server, "ThreadingModel"), "Both");
  EXPECT_EQ(key_exists(HKEY_LOCAL_MACHINE, machine_class_key), machine_had_it)
      << "nothing goes to the machine's classes";

  EXPECT_EQ(module_.install(FALSE, L"USER"), S_OK) << "the word in any letter case";
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, user_class_key));
  EXPECT_EQ(module_.install(FALSE, L"user"), S_OK) << "nothing left to remove is no failure";
}

TEST_F(ModuleInstall, AnyOtherCommandLineIsRefusedAndChangesNothing) {
  for (const wchar_t* command_line : {L"users", L"use", L"user ", L"machine"}) {
    EXPECT_EQ(module_.install(TRUE, command_line), E_INVALIDARG);
    EXPECT_EQ(module_.install(FALSE, command_line), E_INVALIDARG);
  }
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, user_class_key));
}

TEST_F(ModuleInstall, AKeyThatSomebodyElseAddedToTheClassStays) {
  ASSERT_EQ(module_.install(TRUE, L"user"), S_OK);
  HKEY other = nullptr;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(user_class_key) + "\\Other").c_str(),
                              0, nullptr, 0, KEY_WRITE, nullptr, &other, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(other);
  EXPECT_EQ(module_.install(FALSE, L"user"), S_OK);
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, std::string(user_class_key) + "\\InprocServer32"));
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, std::string(user_class_key) + "\\Other"));
  ::RegDeleteKeyA(HKEY_CURRENT_USER, (std::string(user_class_key) + "\\Other").c_str());
  ::RegDeleteKeyA(HKEY_CURRENT_USER, user_class_key);
}

}  // namespace
}  // namespace velmora::plugin_test
