// A host that attaches and detaches the plug-in over and over, or loads and
// unloads the module over and over, finds its process as it was: no kernel
// handle (Windows) or descriptor (POSIX) stays open, and on Windows the C
// runtime's heap does not grow. The native build's LeakSanitizer checks the
// heap at the end of the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "com/com_ptr.h"
#include "velmora/velmora_host.h"
#include "tests/plugin/loaded_module.h"
#include "tests/plugin/test_host.h"
#include "tests/support/environment_scope.h"
#include "tests/support/open_handles.h"
#include "tests/support/temp_dir.h"

namespace velmora::plugin_test {
namespace {

constexpr int attach_cycles = 10000;
// More than the 1085 loads after which a Windows module built as this one is
// ran the process out of TLS indexes (see platform/module_runtime.h).
constexpr int load_cycles = 1200;
// Rounds before the count is taken: whatever the system makes once for the
// process (a loader's cache, a runtime's first-use state) is made by then.
constexpr int warm_up_rounds = 20;
// What the runtime's heap may differ by after all the rounds: far below one
// byte a round, so that anything a round keeps shows.
constexpr std::size_t heap_slack = 4096;
// What each load of the 32-bit Windows module is known to keep: the heap part
// of libgcc's frame-table mutex, which libgcc never destroys.
#if defined(_WIN32) && !defined(_WIN64)
constexpr std::size_t kept_by_each_load = 20;
#else
constexpr std::size_t kept_by_each_load = 0;
#endif
// A round's file, and the passes over it: enough that the file check's cache
// goes past its first pass, which watches nothing.
constexpr char listed_contents[] = "listed";
constexpr std::uint64_t listed_file_size = sizeof listed_contents - 1;
constexpr int enumerations = 2;
// The attach cycles that enumerate: one in so many (each costs the kernel
// the making and ending of a watch, milliseconds on Linux).
constexpr int enumerating_attach_every = 50;

com::CComPtr<IDownloadLibPlugin> make_plugin(loaded_module& module) {
  com::CComPtr<IClassFactory> factory;
  com::CComPtr<IDownloadLibPlugin> plugin;
  EXPECT_EQ(module.get_class_object(CLSID_DownloadLibPlugin, IID_IClassFactory, factory.put_void()),
            S_OK);
  if (factory) factory->CreateInstance(nullptr, IID_IDownloadLibPlugin, plugin.put_void());
  EXPECT_TRUE(plugin);
  return plugin;
}

// One attach, an update with a lookup and an edit in it (the data lock shared
// and exclusive, the update's own lock), where `enumerate`, a listed file
// offered by enumerations (the file check's cache past its first pass: its
// watches and what it remembers), and a detach. The host forgets the calls it
// recorded, so that its own records do not grow over the rounds.
bool attach_round(IDownloadLibPlugin* plugin, com::CComObject<CTestHost>* host, IDataSink* sink,
                  com::CComObject<CTestResourceSink>* resources, const std::string& listed,
                  bool enumerate) {
  if (plugin->Attach(host) != S_OK) return false;
  {
    auto list = host->list_service();
    if (!list || host->registry->providers.size() != 1) return false;
    IP2pUploadResProvider* provider = host->registry->providers.front().get();
    const char path[] = "not listed";
    std::uint64_t size = 0;
    std::uint32_t status = 0;
    std::uint8_t id[20];
    std::memset(id, 0x5c, sizeof id);
    const auto listed_length = static_cast<std::uint32_t>(listed.size());
    list->BeginUpdate();
    const HRESULT found = list->QueryByPath(sink, sink, &size, sizeof path - 1, path, &status);
    const HRESULT removed = list->RemoveByPath(sizeof path - 1, path);
    const HRESULT added = list->AddFile(sizeof id, id, sizeof id, id, listed_file_size,
                                        listed_length, listed.c_str(), 0);
    resources->paths.clear();
    const int passes = enumerate ? enumerations : 0;
    for (int pass = 0; pass < passes; ++pass) provider->EnumResources(resources);
    const HRESULT unlisted = list->RemoveByPath(listed_length, listed.c_str());
    list->EndUpdate();
    if (found != E_FAIL || removed != E_FAIL || added != S_OK || unlisted != S_OK) return false;
    // The store under Wine is the prefix's, which other tests may fill.
    if (std::count(resources->paths.begin(), resources->paths.end(), listed) != passes)
      return false;
  }
  if (plugin->Detach() != S_OK) return false;
  host->registered.clear();
  host->revoked.clear();
  host->registry->removed_pointers.clear();
  return host->services.empty() && host->registry->providers.empty();
}

class ModuleCycles : public ::testing::Test {
 protected:
  // The Linux module's store goes to a directory of this test; under Wine it
  // lies in the prefix's system directory.
  test_support::temp_dir system_directory_;
  test_support::environment_scope system_variable_{"VELMORA_SYSTEM_DIR", system_directory_.path()};
  com::CComPtr<com::CComObject<CTestHost>> host_ = make_test_host();
  com::CComPtr<com::CComObject<CTestSink>> sink_ = make_test_sink();
  com::CComPtr<com::CComObject<CTestResourceSink>> resources_ = make_test_resource_sink();
  test_support::temp_dir files_;
  const std::string listed_ = files_.file("listed.bin");

  void SetUp() override { ASSERT_TRUE(test_support::write_file(listed_, listed_contents)); }

  bool run_round(IDownloadLibPlugin* plugin, bool enumerate) {
    return attach_round(plugin, host_.get(), sink_.get(), resources_.get(), listed_, enumerate);
  }
};

TEST_F(ModuleCycles, AttachAndDetachLeaveNoHandleAndNoMemoryBehind) {
  loaded_module module;
  ASSERT_TRUE(module.ok());
  auto plugin = make_plugin(module);
  ASSERT_TRUE(plugin);
  for (int round = 0; round < warm_up_rounds; ++round) ASSERT_TRUE(run_round(plugin.get(), true));

  const std::size_t handles = test_support::open_handles();
  const std::size_t heap = test_support::heap_bytes_in_use();
  for (int round = 0; round < attach_cycles; ++round)
    ASSERT_TRUE(run_round(plugin.get(), round % enumerating_attach_every == 0))
        << "round " << round;
  EXPECT_EQ(test_support::open_handles(), handles)
      << "handles or descriptors left open by " << attach_cycles << " attach cycles";
  EXPECT_LE(test_support::heap_bytes_in_use(), heap + heap_slack)
      << "heap bytes kept by " << attach_cycles << " attach cycles";
  plugin.reset();
  EXPECT_EQ(module.can_unload_now(), S_OK);
}

TEST_F(ModuleCycles, LoadAndUnloadLeaveNoHandleAndNoMemoryBehind) {
  std::size_t handles = 0;
  std::size_t heap = 0;
  for (int round = 0; round < warm_up_rounds + load_cycles; ++round) {
    if (round == warm_up_rounds) {
      handles = test_support::open_handles();
      heap = test_support::heap_bytes_in_use();
    }
    loaded_module module;
    ASSERT_TRUE(module.ok());
    auto plugin = make_plugin(module);
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(run_round(plugin.get(), true)) << "round " << round;
    plugin.reset();
    ASSERT_EQ(module.can_unload_now(), S_OK);
  }
  EXPECT_FALSE(module_is_mapped());
  EXPECT_EQ(test_support::open_handles(), handles)
      << "handles or descriptors left open by " << load_cycles << " loads and unloads";
  EXPECT_LE(test_support::heap_bytes_in_use(), heap + heap_slack + load_cycles * kept_by_each_load)
      << "heap bytes kept by " << load_cycles << " loads and unloads";
}

}  // namespace
}  // namespace velmora::plugin_test
