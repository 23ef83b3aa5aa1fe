// The real module, loaded by its path: the class factory that
// DllGetClassObject hands out, the lock count behind DllCanUnloadNow, and one
// attach with an add, save and query round through the loaded code.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "com/com_ptr.h"
#include "tests/plugin/loaded_module.h"
#include "tests/plugin/test_host.h"
#include "tests/support/environment_scope.h"
#include "tests/support/temp_dir.h"
#include "velmora/velmora_host.h"

namespace velmora::plugin_test {
namespace {

// {9E3D2C1B-0A4F-4E5D-8C7B-6A5948372615}
constexpr CLSID unknown_class = {
    0x9E3D2C1B, 0x0A4F, 0x4E5D, {0x8C, 0x7B, 0x6A, 0x59, 0x48, 0x37, 0x26, 0x15}};

class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(module_.ok()); }

  com::CComPtr<IClassFactory> factory() {
    com::CComPtr<IClassFactory> result;
    EXPECT_EQ(
        module_.get_class_object(CLSID_DownloadLibPlugin, IID_IClassFactory, result.put_void()),
        S_OK);
    return result;
  }

  // The module's store goes to a directory of this test (the Linux build
  // reads the system directory from the environment; under Wine it is the
  // throwaway prefix's).
  test_support::temp_dir system_directory_;
  test_support::environment_scope system_variable_{"VELMORA_SYSTEM_DIR", system_directory_.path()};
  loaded_module module_;
};

TEST_F(LoadedModule, NothingHoldsAFreshModule) { EXPECT_EQ(module_.can_unload_now(), S_OK); }

TEST_F(LoadedModule, TwoRequestsGiveTheSameFactory) {
  auto first = factory();
  auto second = factory();
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  com::CComPtr<IUnknown> as_unknown;
  EXPECT_EQ(module_.get_class_object(CLSID_DownloadLibPlugin, IID_IUnknown, as_unknown.put_void()),
            S_OK);
  EXPECT_EQ(static_cast<void*>(as_unknown.get()), static_cast<void*>(first.get()));
}

TEST_F(LoadedModule, OtherClassIdsAreNotAvailableAndTheOutIsNulled) {
  for (const CLSID* class_id : {&unknown_class, &IID_IDownloadLibPlugin, &LIBID_velmora}) {
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(module_.get_class_object(*class_id, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(module_.get_class_object(CLSID_DownloadLibPlugin, IID_IClassFactory, nullptr),
            E_POINTER);
}

TEST_F(LoadedModule, TheFactoryAnswersOnlyItsOwnInterfaces) {
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(module_.get_class_object(CLSID_DownloadLibPlugin, IID_IDownloadLibPlugin, &out),
            E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(module_.can_unload_now(), S_OK);
}

TEST_F(LoadedModule, CreateInstanceRefusesAnOuterObject) {
  auto made = factory();
  ASSERT_TRUE(made);
  auto outer = make_plain_object();
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(made->CreateInstance(outer.get(), IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(made->CreateInstance(nullptr, IID_IDownloadLibPlugin, nullptr), E_POINTER);
}

TEST_F(LoadedModule, CreateInstanceForAnotherInterfaceDestroysTheObject) {
  {
    auto made = factory();
    ASSERT_TRUE(made);
    for (const IID* iid :
         {&IID_IP2pLocalFileList, &IID_IClassFactory, &IID_IP2pUploadResProvider}) {
      void* out = reinterpret_cast<void*>(0x1234);
      EXPECT_EQ(made->CreateInstance(nullptr, *iid, &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
  }
  // No object was left behind to hold the module.
  EXPECT_EQ(module_.can_unload_now(), S_OK);
}

TEST_F(LoadedModule, CanUnloadOnlyOnceEveryHolderIsGone) {
  auto made = factory();
  ASSERT_TRUE(made);
  EXPECT_EQ(module_.can_unload_now(), S_FALSE);  // the host holds the factory

  com::CComPtr<IDownloadLibPlugin> plugin;
  ASSERT_EQ(made->CreateInstance(nullptr, IID_IDownloadLibPlugin, plugin.put_void()), S_OK);
  ASSERT_EQ(made->LockServer(TRUE), S_OK);
  made.reset();
  EXPECT_EQ(module_.can_unload_now(), S_FALSE);  // the plug-in and the lock

  plugin.reset();
  EXPECT_EQ(module_.can_unload_now(), S_FALSE);  // the lock
  made = factory();
  ASSERT_EQ(made->LockServer(FALSE), S_OK);
  made.reset();
  EXPECT_EQ(module_.can_unload_now(), S_OK);
}

TEST_F(LoadedModule, AttachedPlugInWorksThroughTheLoadedCode) {
  auto host = make_test_host();
  {
    com::CComPtr<IDownloadLibPlugin> plugin;
    {
      auto made = factory();
      ASSERT_TRUE(made);
      ASSERT_EQ(made->CreateInstance(nullptr, IID_IDownloadLibPlugin, plugin.put_void()), S_OK);
    }
    std::uint32_t value = 7;
    EXPECT_EQ(plugin->GetValue(&value), S_OK);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(plugin->GetFlag(), 1u);
    ASSERT_EQ(plugin->Attach(host.get()), S_OK);
    ASSERT_EQ(host->registered.size(), 1u);
    EXPECT_EQ(host->registry->added, 1u);

    test_support::temp_dir files;
    const std::string path = files.file("round.bin");
    ASSERT_TRUE(test_support::write_file(path, "round trip"));
    std::uint8_t primary[20], secondary[20];
    std::memset(primary, 0xA5, sizeof primary);
    std::memset(secondary, 0x5A, sizeof secondary);
    {
      auto list = host->list_service();
      ASSERT_TRUE(list);
      EXPECT_EQ(list->BeginUpdate(), S_OK);
      // Another run may have left the record behind in a shared store.
      list->RemoveByPrimaryId(20, primary);
      EXPECT_EQ(list->AddFile(20, primary, 20, secondary, 10,
                              static_cast<std::uint32_t>(path.size()), path.c_str(), 1),
                S_OK);
      EXPECT_EQ(list->Save(), S_OK);
      auto other_id = make_test_sink();
      auto found_path = make_test_sink();
      std::uint64_t size = 0;
      std::uint32_t status = 0;
      EXPECT_EQ(
          list->QueryByPrimaryId(20, primary, other_id.get(), &size, found_path.get(), &status),
          S_OK);
      EXPECT_EQ(other_id->data, std::string(20, '\x5A'));
      EXPECT_EQ(found_path->data, path);
      EXPECT_EQ(size, 10u);
      EXPECT_EQ(status, 1u);
      list->RemoveByPrimaryId(20, primary);
      list->Save();
      EXPECT_EQ(list->EndUpdate(), S_OK);
    }
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);
    EXPECT_EQ(plugin->Detach(), S_OK);
    EXPECT_EQ(host->revoked.size(), 1u);
    EXPECT_EQ(host->registry->removed, 1u);
  }
#ifndef _WIN32
  EXPECT_TRUE(test_support::file_exists(
      test_support::join_path(system_directory_.path(), "cid_store.dat")));
#endif
  EXPECT_EQ(module_.can_unload_now(), S_OK);
}

#ifndef _WIN32
TEST_F(LoadedModule, RegistrationSucceedsAndDoesNothingWithoutAClassRegistry) {
  EXPECT_EQ(module_.register_server(), S_OK);
  EXPECT_EQ(module_.unregister_server(), S_OK);
}
#endif

}  // namespace
}  // namespace velmora::plugin_test
