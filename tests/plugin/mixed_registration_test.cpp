// The 32-bit and the 64-bit module on one 64-bit system: each registers in its
// own view of the class registry, both can be registered at once, a client
// gets the module of its own bitness, and unregistering one leaves the other.
// Each registers for the calling user alone too (regsvr32 /n /i:user).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/plugin/mixed_bitness.h"

namespace velmora::plugin_test {
namespace {

constexpr char server_key[] = "CLSID\\{C4CEDAFD-E96F-4221-A8FA-CB1B350C4152}\\InprocServer32";
constexpr char client_role[] = "--child=create_registered_plugin";
// The client role's exit codes (com_runtime_test.cpp).
constexpr int served_by_that_module = 0;
constexpr int class_not_registered = 10;

constexpr int both[] = {32, 64};

int other_than(int bits) { return bits == 32 ? 64 : 32; }

enum class for_whom { machine, user };

int regsvr32(int bits, bool unregister, for_whom who = for_whom::machine) {
  const bitness_programs& p = programs_of(bits);
  std::vector<std::string> arguments = {"/s"};
  if (unregister) arguments.push_back("/u");
  if (who == for_whom::user) {
    // DllInstall alone, with the command line "user".
    arguments.push_back("/n");
    arguments.push_back("/i:user");
  }
  arguments.push_back(p.module);
  return run_program(p.regsvr32, arguments);
}

// InprocServer32's default value in the registry view of `bits`, "" when the
// key or the value is absent: in the machine's classes, or in the user's own.
std::string registered_server(int bits, for_whom who = for_whom::machine) {
  const REGSAM view = bits == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  const HKEY root = who == for_whom::user ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT;
  const std::string key_name =
      (who == for_whom::user ? std::string("Software\\Classes\\") : std::string()) + server_key;
  HKEY key = nullptr;
  if (::RegOpenKeyExA(root, key_name.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    return std::string();
  char buffer[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH;
  DWORD type = 0;
  const LONG read =
      ::RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  ::RegCloseKey(key);
  return read == ERROR_SUCCESS && type == REG_SZ ? std::string(buffer) : std::string();
}

bool names_module_of(const std::string& server, int bits) {
  char full[MAX_PATH] = {};
  ::GetFullPathNameA(programs_of(bits).module.c_str(), MAX_PATH, full, nullptr);
  return !server.empty() && ::lstrcmpiA(server.c_str(), full) == 0;
}

int create_as_client(int bits) {
  const bitness_programs& p = programs_of(bits);
  return run_program(p.client, {client_role, p.module});
}

class MixedRegistration : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const int bits : both) {
      regsvr32(bits, true);
      regsvr32(bits, true, for_whom::user);
    }
  }
};

TEST_F(MixedRegistration, EachModuleServesTheClientsOfItsBitnessAndOutlivesTheOther) {
  for (const int bits : both) ASSERT_EQ(regsvr32(bits, false), 0) << bits << "-bit regsvr32";
  for (const int bits : both) {
    SCOPED_TRACE(std::to_string(bits) + "-bit view and client");
    EXPECT_TRUE(names_module_of(registered_server(bits), bits)) << registered_server(bits);
    EXPECT_EQ(create_as_client(bits), served_by_that_module);
  }

  for (const int gone : both) {
    const int kept = other_than(gone);
    SCOPED_TRACE("the " + std::to_string(gone) + "-bit module unregistered");
    ASSERT_EQ(regsvr32(gone, true), 0);
    EXPECT_EQ(registered_server(gone), "");
    EXPECT_EQ(create_as_client(gone), class_not_registered);
    EXPECT_TRUE(names_module_of(registered_server(kept), kept)) << registered_server(kept);
    EXPECT_EQ(create_as_client(kept), served_by_that_module);
    ASSERT_EQ(regsvr32(gone, false), 0);
    EXPECT_EQ(create_as_client(gone), served_by_that_module);
  }
}

}  // namespace
}  // namespace velmora::plugin_test

namespace velmora::plugin_test {
namespace {

// Windows keeps the two bitnesses' per-user classes apart (HKEY_CURRENT_USER
// \Software\Classes\CLSID is redirected for 32-bit programs); Wine 8 keeps
// one key for both, so each module is registered and removed in turn here.
TEST_F(MixedRegistration, EachModuleRegistersForTheUserInItsViewAndTakesItAway) {
  for (const int bits : both) {
    SCOPED_TRACE(std::to_string(bits) + "-bit module");
    ASSERT_EQ(regsvr32(bits, false, for_whom::user), 0);
    EXPECT_TRUE(names_module_of(registered_server(bits, for_whom::user), bits))
        << registered_server(bits, for_whom::user);
    EXPECT_EQ(registered_server(bits), "") << "the machine's classes are not touched";
    ASSERT_EQ(regsvr32(bits, true, for_whom::user), 0);
    EXPECT_EQ(registered_server(bits, for_whom::user), "");
  }
}

}  // namespace
}  // namespace velmora::plugin_test
