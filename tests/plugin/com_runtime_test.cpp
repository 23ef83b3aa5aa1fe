// Windows only: the module as users meet it. regsvr32 registers it, Wine's
// own COM runtime creates the class from the registry, and once every object
// is gone CoFreeUnusedLibrariesEx unloads it.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "com/com_ptr.h"
#include "tests/plugin/loaded_module.h"
#include "tests/plugin/test_host.h"
#include "tests/support/child_process.h"
#include "tests/support/child_role.h"
#include "tests/support/mutex_probe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/version_block.h"
#include "velmora/velmora_host.h"

namespace velmora::plugin_test {
namespace {

constexpr char class_key[] = "CLSID\\{C4CEDAFD-E96F-4221-A8FA-CB1B350C4152}";

std::string system_program(const char* name) {
  char directory[MAX_PATH] = {};
  ::GetSystemDirectoryA(directory, sizeof directory);
  return std::string(directory) + "\\" + name;
}

int regsvr32(bool unregister) {
  std::vector<std::string> arguments = {"/s"};
  if (unregister) arguments.push_back("/u");
  arguments.push_back(module_path());
  auto child = test_support::child_process::start(system_program("regsvr32.exe"), arguments);
  return child.valid() ? child.wait() : -1;
}

// A value under HKEY_CLASSES_ROOT, or nothing when the key or value is absent.
bool read_class_value(const std::string& key, const char* name, std::string& value) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
    return false;
  char buffer[1024] = {};
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  const LONG read =
      ::RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  ::RegCloseKey(opened);
  if (read != ERROR_SUCCESS || type != REG_SZ) return false;
  value.assign(buffer);
  return true;
}

bool class_key_exists() {
  HKEY opened = nullptr;
  if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, class_key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
    return false;
  ::RegCloseKey(opened);
  return true;
}

std::string full_module_path() {
  char buffer[MAX_PATH] = {};
  const DWORD length = ::GetFullPathNameA(module_path().c_str(), sizeof buffer, buffer, nullptr);
  return std::string(buffer, length);
}

// What another process finds under the store mutex's bare name and under its
// global one. This test's prefix is its own, so no other process uses them.
using mutex_names = std::pair<test_support::mutex_probe, test_support::mutex_probe>;
constexpr char store_mutex_name[] = "F8730FC7_1436_4121_9FA6_C0FBF4817482";
const mutex_names mutex_names_taken{test_support::mutex_probe::taken,
                                    test_support::mutex_probe::taken};
const mutex_names mutex_names_free{test_support::mutex_probe::free,
                                   test_support::mutex_probe::free};

mutex_names probe_store_mutex() {
  return {test_support::probe_from_another_process(store_mutex_name),
          test_support::probe_from_another_process(std::string("Global\\") + store_mutex_name)};
}

HRESULT module_can_unload_now(HMODULE module) {
  auto can_unload = reinterpret_cast<velmora_DllCanUnloadNow_fn>(
      reinterpret_cast<void*>(::GetProcAddress(module, "DllCanUnloadNow")));
  return can_unload != nullptr ? can_unload() : E_UNEXPECTED;
}

// A client of the class: creates it through the registry and checks that the
// module given (a build path) serves it. The mixed-bitness tests start the
// client of each bitness. Exit codes: 0 served by that module, 10 the class
// is not registered in this process's view, 11 creation failed otherwise,
// 12 another module serves it.
VELMORA_CHILD_ROLE(create_registered_plugin) {
  if (args.size() != 1) return 2;
  if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 11;
  int outcome = 0;
  {
    com::CComPtr<IDownloadLibPlugin> plugin;
    const HRESULT created =
        ::CoCreateInstance(CLSID_DownloadLibPlugin, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IDownloadLibPlugin, plugin.put_void());
    char expected[MAX_PATH] = {};
    ::GetFullPathNameA(system_path(args[0]).c_str(), sizeof expected, expected, nullptr);
    if (created == REGDB_E_CLASSNOTREG) outcome = 10;
    else if (FAILED(created)) outcome = 11;
    else if (::GetModuleHandleA(expected) == nullptr) outcome = 12;
  }
  ::CoUninitialize();
  return outcome;
}

class ComRuntime : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
  void TearDown() override { ::CoUninitialize(); }
};

TEST_F(ComRuntime, RegisteredClassIsCreatedUsedAndUnloaded) {
  ASSERT_EQ(regsvr32(false), 0);
  std::string value;
  ASSERT_TRUE(read_class_value(class_key, nullptr, value));
  EXPECT_EQ(value, "DownloadLibPlugin Class");
  const std::string server_key = std::string(class_key) + "\\InprocServer32";
  ASSERT_TRUE(read_class_value(server_key, nullptr, value));
  EXPECT_EQ(::lstrcmpiA(value.c_str(), full_module_path().c_str()), 0) << value;
  ASSERT_TRUE(read_class_value(server_key, "ThreadingModel", value));
  EXPECT_EQ(value, "Both");

  {
    com::CComPtr<IDownloadLibPlugin> plugin;
    ASSERT_EQ(::CoCreateInstance(CLSID_DownloadLibPlugin, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IDownloadLibPlugin, plugin.put_void()),
              S_OK);
    const HMODULE loaded = ::GetModuleHandleA(full_module_path().c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(module_can_unload_now(loaded), S_FALSE);

    auto host = make_test_host();
    ASSERT_EQ(plugin->Attach(host.get()), S_OK);
    test_support::temp_dir files;
    const std::string path = files.file("com.bin");
    ASSERT_TRUE(test_support::write_file(path, "created by the COM runtime"));
    std::uint8_t primary[20], secondary[20];
    std::memset(primary, 0xC0, sizeof primary);
    std::memset(secondary, 0x0C, sizeof secondary);
    {
      auto list = host->list_service();
      ASSERT_TRUE(list);
      EXPECT_EQ(list->BeginUpdate(), S_OK);
      // The update holds the store's mutex under both of its names.
      EXPECT_EQ(probe_store_mutex(), mutex_names_taken);
      list->RemoveByPrimaryId(20, primary);
      EXPECT_EQ(list->AddFile(20, primary, 20, secondary, 26,
                              static_cast<std::uint32_t>(path.size()), path.c_str(), 0),
                S_OK);
      EXPECT_EQ(list->Save(), S_OK);
      auto other_id = make_test_sink();
      auto found_path = make_test_sink();
      std::uint64_t size = 0;
      std::uint32_t status = 7;
      EXPECT_EQ(
          list->QueryBySecondaryId(20, secondary, other_id.get(), &size, found_path.get(), &status),
          S_OK);
      EXPECT_EQ(other_id->data, std::string(20, '\xC0'));
      EXPECT_EQ(found_path->data, path);
      EXPECT_EQ(size, 26u);
      EXPECT_EQ(status, 0u);
      list->RemoveByPrimaryId(20, primary);
      list->Save();
      EXPECT_EQ(list->EndUpdate(), S_OK);
      EXPECT_EQ(probe_store_mutex(), mutex_names_free);
    }
    EXPECT_EQ(plugin->Detach(), S_OK);
    plugin.reset();
    // The runtime's cached factory is the module's own concern: only it is
    // left, and it holds no lock by itself.
    EXPECT_EQ(module_can_unload_now(loaded), S_OK);
  }
  ::CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_EQ(::GetModuleHandleA(full_module_path().c_str()), nullptr);

  ASSERT_EQ(regsvr32(true), 0);
  EXPECT_FALSE(class_key_exists());
  EXPECT_FALSE(read_class_value(server_key, nullptr, value));
}

// A host that ships the module beside itself, with the module's side-by-side
// assembly manifest, needs no registry entry: its application manifest, or
// an activation context made from the assembly's manifest, names the class.
class RegistrationFree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(class_key_exists()) << "no test leaves the class registered";
    for (const auto& [from, name] :
         {std::pair<std::string, const char*>{module_path(), "velmora.dll"},
          {system_path(VELMORA_ASSEMBLY_MANIFEST), "velmora.plugin.manifest"},
          {system_path(VELMORA_REGISTRATION_FREE_HOST), "registration_free_host.exe"},
          {system_path(VELMORA_UNMANIFESTED_HOST), "unmanifested_host.exe"}}) {
      ASSERT_TRUE(::CopyFileA(from.c_str(), folder_.file(name).c_str(), FALSE)) << from;
    }
  }

  int run(const char* program, std::vector<std::string> arguments = {}) {
    auto child = test_support::child_process::start(folder_.file(program), arguments);
    return child.valid() ? child.wait() : -1;
  }

  test_support::temp_dir folder_;
};

// The exit codes of registration_free_host.cpp.
constexpr int served_beside_it = 0;
constexpr int class_not_registered = 10;

TEST_F(RegistrationFree, AHostWithAnApplicationManifestCreatesTheClass) {
  EXPECT_EQ(run("registration_free_host.exe"), served_beside_it);
}

TEST_F(RegistrationFree, AHostWithoutOneFindsNoClass) {
  EXPECT_EQ(run("unmanifested_host.exe"), class_not_registered) << "REGDB_E_CLASSNOTREG";
}

TEST_F(RegistrationFree, AHostWithoutOneActivatesAContextFromTheAssembly) {
  EXPECT_EQ(run("unmanifested_host.exe",
                {"--activation-context", folder_.file("velmora.plugin.manifest")}),
            served_beside_it);
}

TEST_F(RegistrationFree, TheAssemblyNamesTheModuleItsClassAndTheProjectsVersion) {
  const std::string manifest = test_support::read_file(folder_.file("velmora.plugin.manifest"));
  const std::string architecture = sizeof(void*) == 8 ? "amd64" : "x86";
  for (const std::string& part :
       {std::string("name=\"velmora.plugin\" version=\"1.1.2.8\""),
        "processorArchitecture=\"" + architecture + "\"",
        std::string("<file name=\"velmora.dll\">"),
        std::string("<comClass clsid=\"{C4CEDAFD-E96F-4221-A8FA-CB1B350C4152}\" "
                    "threadingModel=\"Both\"")}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

TEST(ModuleResources, VersionBlockAndStringTableReadBack) {
  const std::string path = full_module_path();
  const test_support::version_block block(path);
  const VS_FIXEDFILEINFO* fixed = block.fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_TRUE(block.has_version(1, 1, 2, 8));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32)) << "for Windows NT, 32-bit API";
  EXPECT_EQ(block.translation(), (std::pair<WORD, WORD>{0x0409, 1200}));

  const struct {
    const char* name;
    const char* text;
  } strings[] = {
      {"FileDescription", "velmora Module"}, {"FileVersion", "1, 1, 2, 8"},
      {"InternalName", "velmora"},           {"OriginalFilename", "velmora.DLL"},
      {"ProductName", "velmora Module"},     {"ProductVersion", "1, 1, 2, 8"},
      {"CompanyName", "velmora project"},    {"LegalCopyright", "velmora project"},
  };
  for (const auto& entry : strings) EXPECT_EQ(block.text(entry.name), entry.text) << entry.name;

  const HMODULE data = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  char text[128] = {};
  EXPECT_GT(::LoadStringA(data, 100, text, sizeof text), 0);
  EXPECT_STREQ(text, "velmora");
  EXPECT_GT(::LoadStringA(data, 102, text, sizeof text), 0);
  EXPECT_STREQ(text, "DownloadLibPlugin Class");
  ::FreeLibrary(data);
}

}  // namespace
}  // namespace velmora::plugin_test
