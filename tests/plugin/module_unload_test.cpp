// The real module goes away when its host unloads it and nothing of it is
// alive any more, whatever it did while loaded: the reference to the host
// that it kept is given back at that moment, not at the end of the process,
// and the module loads afresh the next time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "com/com_ptr.h"
#include "tests/plugin/loaded_module.h"
#include "tests/plugin/test_host.h"
#include "tests/support/environment_scope.h"
#include "tests/support/temp_dir.h"
#include "velmora/velmora_host.h"

namespace velmora::plugin_test {
namespace {

ULONG references(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// Attaches a plug-in of `module` to `host` and runs one update through it
// (the store's mutex is taken and given back on this thread), then lets go
// of everything without Detach: the module keeps its reference to the host.
void use_without_detach(loaded_module& module, com::CComObject<CTestHost>* host,
                        const std::string& path) {
  com::CComPtr<IDownloadLibPlugin> plugin;
  {
    com::CComPtr<IClassFactory> factory;
    ASSERT_EQ(
        module.get_class_object(CLSID_DownloadLibPlugin, IID_IClassFactory, factory.put_void()),
        S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDownloadLibPlugin, plugin.put_void()), S_OK);
  }
  ASSERT_EQ(plugin->Attach(host), S_OK);
  std::uint8_t primary[20], secondary[20];
  std::memset(primary, 0x71, sizeof primary);
  std::memset(secondary, 0x17, sizeof secondary);
  {
    auto list = host->list_service();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->BeginUpdate(), S_OK);
    EXPECT_EQ(list->AddFile(20, primary, 20, secondary, 6, static_cast<std::uint32_t>(path.size()),
                            path.c_str(), 0),
              S_OK);
    EXPECT_EQ(list->Save(), S_OK);
    EXPECT_EQ(list->RemoveByPrimaryId(20, primary), S_OK);
    EXPECT_EQ(list->Save(), S_OK);
    EXPECT_EQ(list->EndUpdate(), S_OK);
  }
  host->drop_everything();
}

TEST(ModuleUnload, LoadedUsedReleasedAndUnloadedTwice) {
  test_support::temp_dir system_directory;
  test_support::environment_scope system_variable{"VELMORA_SYSTEM_DIR", system_directory.path()};
  test_support::temp_dir files;
  const std::string path = files.file("unload.bin");
  ASSERT_TRUE(test_support::write_file(path, "unload"));
  auto host = make_test_host();
  ASSERT_TRUE(host);
  ASSERT_FALSE(module_is_mapped());

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    {
      loaded_module module;
      ASSERT_TRUE(module.ok());
      use_without_detach(module, host.get(), path);
      EXPECT_EQ(module.can_unload_now(), S_OK);
      EXPECT_EQ(references(host.get()), 2u) << "the module keeps the host until it unloads";
    }
    EXPECT_FALSE(module_is_mapped()) << "the module stays mapped after its unload";
    EXPECT_EQ(references(host.get()), 1u) << "the host's reference went back at the unload";
  }
}

// The records that the list object ends with in the race below: enough that
// its end takes a while, so that a module lock given back too early shows.
constexpr std::uint32_t records_to_end = 20000;
constexpr int unload_rounds = 30;

// A host that unloads the module on one thread as soon as DllCanUnloadNow
// says S_OK, while another thread gives up the last reference to the list
// object: the answer comes only once the object has ended, so the unload never
// takes the code from under the ending object.
TEST(ModuleUnload, AHostUnloadingAsSoonAsAllowedWhileAnotherThreadReleasesIsSafe) {
  test_support::temp_dir system_directory;
  test_support::environment_scope system_variable{"VELMORA_SYSTEM_DIR", system_directory.path()};
  auto host = make_test_host();
  ASSERT_TRUE(host);
  for (int round = 0; round < unload_rounds; ++round) {
    SCOPED_TRACE(round);
    auto module = std::make_unique<loaded_module>();
    ASSERT_TRUE(module->ok());
    com::CComPtr<IP2pLocalFileList> list;
    {
      com::CComPtr<IClassFactory> factory;
      com::CComPtr<IDownloadLibPlugin> plugin;
      ASSERT_EQ(
          module->get_class_object(CLSID_DownloadLibPlugin, IID_IClassFactory, factory.put_void()),
          S_OK);
      ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDownloadLibPlugin, plugin.put_void()), S_OK);
      ASSERT_EQ(plugin->Attach(host.get()), S_OK);
      list = host->list_service();
      ASSERT_TRUE(list);
      std::uint8_t primary[20] = {}, secondary[20] = {};
      list->BeginUpdate();
      for (std::uint32_t n = 0; n < records_to_end; ++n) {
        std::memcpy(primary, &n, sizeof n);
        std::memcpy(secondary + 4, &n, sizeof n);
        const std::string path = "/unloaded/" + std::to_string(n);
        ASSERT_EQ(list->AddFile(20, primary, 20, secondary, n,
                                static_cast<std::uint32_t>(path.size()), path.c_str(), 0),
                  S_OK);
      }
      list->EndUpdate();
      // The host lets go of what it was given; the test's own reference to
      // the list service is the last one.
      ASSERT_EQ(plugin->Detach(), S_OK);
    }
    ASSERT_EQ(module->can_unload_now(), S_FALSE);

    std::atomic<bool> go{false};
    std::thread releaser([&] {
      while (!go.load()) std::this_thread::yield();
      list.reset();
    });
    go = true;
    while (module->can_unload_now() != S_OK) {
    }
    module.reset();  // unloads it: the releaser must be out of its code by now
    releaser.join();
    EXPECT_FALSE(module_is_mapped());
  }
  EXPECT_EQ(references(host.get()), 1u);
}

}  // namespace
}  // namespace velmora::plugin_test
