// CDownloadLibPlugin linked in, against a recording host: the interface
// table, the attach and detach handshake in its order, the choices for a
// missing host, a list object that cannot be made, a second Attach and a
// Detach without Attach, and the event methods.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "plugin/download_lib_plugin.h"
#include "service/current_host.h"
#include "store/rclist_manager.h"
#include "tests/plugin/test_host.h"
#include "tests/support/seam_scope.h"
#include "tests/support/temp_dir.h"
#include "velmora/velmora_host.h"

namespace velmora::plugin_test {
namespace {

using plugin::CDownloadLibPlugin;
using plugin::list_object;

// {3B1F4E2A-7C55-4D0B-9E61-0A2B3C4D5E6F}: an id that nothing answers.
constexpr GUID unrelated_id = {0x3B1F4E2A, 0x7C55, 0x4D0B, {0x9E, 0x61, 0x0A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F}};

// A plug-in whose list object can never be made.
class CPluginWithoutList : public CDownloadLibPlugin {
 public:
  static constexpr com::interface_entry interface_map[] = {
      com::interface_of<CPluginWithoutList, IDownloadLibPlugin>(IID_IUnknown),
      com::interface_of<CPluginWithoutList, IDownloadLibPlugin>(IID_IDownloadLibPlugin),
  };

 protected:
  HRESULT create_list_object(list_object** out) noexcept override {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
};

template <class Plugin = CDownloadLibPlugin>
com::CComPtr<com::CComObject<Plugin>> make_plugin() {
  com::CComObject<Plugin>* made = nullptr;
  EXPECT_EQ(com::CComObject<Plugin>::CreateInstance(&made), S_OK);
  return com::CComPtr<com::CComObject<Plugin>>(made);
}

IDownloadLibHost* as_host(const com::CComPtr<com::CComObject<CTestHost>>& host) { return host.get(); }

struct id_and_path {
  std::uint8_t primary[20];
  std::uint8_t secondary[20];
  std::string path;
};

id_and_path record_for(std::uint8_t seed, const std::string& path) {
  id_and_path record{};
  std::memset(record.primary, seed, sizeof record.primary);
  std::memset(record.secondary, seed ^ 0xFF, sizeof record.secondary);
  record.path = path;
  return record;
}

HRESULT add_and_save(IP2pLocalFileList* list, const id_and_path& record, std::uint64_t size) {
  list->BeginUpdate();
  const HRESULT added = list->AddFile(20, record.primary, 20, record.secondary, size,
                                      static_cast<std::uint32_t>(record.path.size()),
                                      record.path.c_str(), 0);
  list->Save();
  list->EndUpdate();
  return added;
}

HRESULT query(IP2pLocalFileList* list, const id_and_path& record) {
  auto secondary = make_test_sink();
  auto path = make_test_sink();
  std::uint64_t size = 0;
  std::uint32_t status = 0;
  list->BeginUpdate();
  const HRESULT result =
      list->QueryByPrimaryId(20, record.primary, secondary.get(), &size, path.get(), &status);
  list->EndUpdate();
  if (result == S_OK) {
    EXPECT_EQ(path->data, record.path);
  }
  return result;
}

class PluginObject : public ::testing::Test {
 protected:
  void TearDown() override {
    // No test may leave the module's process-wide state behind.
    EXPECT_FALSE(current_host);
    EXPECT_EQ(store::rclist_manager::instance(), nullptr);
  }
  test_support::seam_scope seam_;
};

// ---------------------------------------------------------------------------

TEST_F(PluginObject, AnswersOnlyUnknownAndItsOwnInterface) {
  auto object = make_plugin();
  IDownloadLibPlugin* plugin = object.get();
  struct probe {
    const IID* iid;
    HRESULT expected;
  };
  const probe probes[] = {
      {&IID_IUnknown, S_OK},
      {&IID_IDownloadLibPlugin, S_OK},
      {&IID_IP2pLocalFileList, E_NOINTERFACE},
      {&IID_IP2pUploadResProvider, E_NOINTERFACE},
      {&IID_IP2pUploadResRegistry, E_NOINTERFACE},
      {&IID_IClassFactory, E_NOINTERFACE},
      {&IID_IFileService, E_NOINTERFACE},
      {&unrelated_id, E_NOINTERFACE},
  };
  for (const probe& p : probes) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(plugin->QueryInterface(*p.iid, &out), p.expected);
    if (p.expected == S_OK) {
      // Both give the IDownloadLibPlugin pointer: one identity.
      EXPECT_EQ(out, static_cast<void*>(plugin));
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(plugin->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(PluginObject, GetValueWritesZeroAndGetFlagGivesOne) {
  auto plugin = make_plugin();
  std::uint32_t value = 0xDEADBEEF;
  EXPECT_EQ(plugin->GetValue(&value), S_OK);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(plugin->GetValue(nullptr), E_POINTER);
  EXPECT_EQ(plugin->GetFlag(), 1u);
  EXPECT_EQ(plugin->OnEventA(), S_OK);
  EXPECT_EQ(plugin->OnEventB(), S_OK);
  EXPECT_FALSE(plugin->attached());
}

TEST_F(PluginObject, AttachPublishesBothServicesAndDetachWithdrawsThem) {
  auto host = make_test_host();
  auto plugin = make_plugin();
  ASSERT_EQ(plugin->Attach(as_host(host)), S_OK);
  EXPECT_EQ(current_host.get(), as_host(host));
  ASSERT_EQ(host->registered.size(), 1u);
  EXPECT_TRUE(IsEqualGUID(host->registered[0], SID_IP2pLocalFileList));
  ASSERT_EQ(host->registry->providers.size(), 1u);
  EXPECT_NE(store::rclist_manager::instance(), nullptr);

  // The service and the provider are two faces of one list object.
  auto list = host->list_service();
  ASSERT_TRUE(list);
  com::CComPtr<IUnknown> list_identity, provider_identity;
  list->QueryInterface(IID_IUnknown, list_identity.put_void());
  host->registry->providers[0]->QueryInterface(IID_IUnknown, provider_identity.put_void());
  EXPECT_EQ(list_identity.get(), provider_identity.get());
  list_identity.reset();
  provider_identity.reset();
  IP2pUploadResProvider* const provider = host->registry->providers[0].get();
  list.reset();

  ASSERT_EQ(plugin->Detach(), S_OK);
  EXPECT_FALSE(plugin->attached());
  ASSERT_EQ(host->revoked.size(), 1u);
  EXPECT_TRUE(IsEqualGUID(host->revoked[0], SID_IP2pLocalFileList));
  ASSERT_EQ(host->registry->removed_pointers.size(), 1u);
  EXPECT_EQ(host->registry->removed_pointers[0], provider);
  EXPECT_TRUE(host->services.empty());
  EXPECT_TRUE(host->registry->providers.empty());
  // Nobody holds the list object any more, so it and its manager are gone.
  EXPECT_EQ(store::rclist_manager::instance(), nullptr);
}

TEST_F(PluginObject, AttachWithoutRegistryStillRegistersTheListService) {
  auto host = make_test_host();
  host->offer_registry = false;
  auto plugin = make_plugin();
  EXPECT_EQ(plugin->Attach(as_host(host)), S_OK);
  EXPECT_EQ(host->registered.size(), 1u);
  EXPECT_EQ(host->registry->added, 0u);
  EXPECT_TRUE(host->list_service());
  EXPECT_EQ(plugin->Detach(), S_OK);
  EXPECT_EQ(host->revoked.size(), 1u);
  EXPECT_EQ(host->registry->removed, 0u);
}

TEST_F(PluginObject, AttachDetachAttachLoadsTheStoreAfresh) {
  test_support::temp_dir files;
  const auto kept = record_for(0x11, files.file("kept.bin"));
  const auto lost = record_for(0x22, files.file("lost.bin"));
  ASSERT_TRUE(test_support::write_file(kept.path, "12345"));
  ASSERT_TRUE(test_support::write_file(lost.path, "123"));

  auto host = make_test_host();
  auto plugin = make_plugin();
  ASSERT_EQ(plugin->Attach(as_host(host)), S_OK);
  {
    auto list = host->list_service();
    ASSERT_TRUE(list);
    EXPECT_EQ(add_and_save(list.get(), kept, 5), S_OK);
    EXPECT_EQ(add_and_save(list.get(), lost, 3), S_OK);
  }
  ASSERT_EQ(plugin->Detach(), S_OK);
  ASSERT_EQ(store::rclist_manager::instance(), nullptr);

  // Only a fresh load with verification can notice that a file went.
  ASSERT_TRUE(test_support::write_file(lost.path, "longer now"));
  ASSERT_EQ(plugin->Attach(as_host(host)), S_OK);
  EXPECT_EQ(host->registered.size(), 2u);
  EXPECT_EQ(host->revoked.size(), 1u);
  EXPECT_EQ(host->registry->added, 2u);
  EXPECT_EQ(host->registry->removed, 1u);
  {
    auto list = host->list_service();
    ASSERT_TRUE(list);
    EXPECT_EQ(query(list.get(), kept), S_OK);
    EXPECT_EQ(query(list.get(), lost), E_FAIL);
  }
  EXPECT_EQ(plugin->Detach(), S_OK);
}

TEST_F(PluginObject, ReleaseWithoutDetachLeavesTheServiceRegistered) {
  auto host = make_test_host();
  {
    auto plugin = make_plugin();
    ASSERT_EQ(plugin->Attach(as_host(host)), S_OK);
  }
  EXPECT_EQ(host->registered.size(), 1u);
  EXPECT_TRUE(host->revoked.empty());
  EXPECT_EQ(host->registry->removed, 0u);
  EXPECT_TRUE(host->list_service());
  // The host still holds the list object, and the module still the host.
  EXPECT_NE(store::rclist_manager::instance(), nullptr);
  EXPECT_EQ(current_host.get(), as_host(host));
  // What module unload and a real host's shut-down would do.
  current_host.reset();
  host->drop_everything();
}

TEST_F(PluginObject, AttachWithoutHostIsRefusedAndChangesNothing) {
  auto plugin = make_plugin();
  EXPECT_EQ(plugin->Attach(nullptr), E_INVALIDARG);
  EXPECT_FALSE(plugin->attached());
  EXPECT_FALSE(current_host);
  EXPECT_EQ(store::rclist_manager::instance(), nullptr);

  // Nor does it disturb an attached object.
  auto host = make_test_host();
  ASSERT_EQ(plugin->Attach(as_host(host)), S_OK);
  const unsigned calls = host->calls();
  EXPECT_EQ(plugin->Attach(nullptr), E_INVALIDARG);
  EXPECT_TRUE(plugin->attached());
  EXPECT_EQ(host->calls(), calls);
  EXPECT_EQ(current_host.get(), as_host(host));
  EXPECT_EQ(plugin->Detach(), S_OK);
}

TEST_F(PluginObject, AttachWhenNoListObjectCanBeMadeRegistersNothing) {
  auto host = make_test_host();
  auto plugin = make_plugin<CPluginWithoutList>();
  EXPECT_EQ(plugin->Attach(as_host(host)), E_OUTOFMEMORY);
  EXPECT_EQ(host->calls(), 0u);
  EXPECT_FALSE(plugin->attached());
  EXPECT_FALSE(current_host);
  EXPECT_EQ(plugin->Detach(), S_OK);
  EXPECT_EQ(host->calls(), 0u);
}

TEST_F(PluginObject, AttachWhileAttachedFirstDetaches) {
  auto first = make_test_host();
  auto second = make_test_host();
  auto plugin = make_plugin();
  ASSERT_EQ(plugin->Attach(as_host(first)), S_OK);
  ASSERT_EQ(plugin->Attach(as_host(second)), S_OK);
  EXPECT_EQ(first->registered.size(), 1u);
  EXPECT_EQ(first->revoked.size(), 1u);
  EXPECT_EQ(first->registry->removed, 1u);
  EXPECT_TRUE(first->services.empty());
  EXPECT_EQ(second->registered.size(), 1u);
  EXPECT_EQ(second->registry->added, 1u);
  EXPECT_EQ(current_host.get(), as_host(second));
  // One list object at a time.
  EXPECT_NE(store::rclist_manager::instance(), nullptr);
  EXPECT_EQ(plugin->Detach(), S_OK);
}

TEST_F(PluginObject, DetachWithoutAttachCallsNothing) {
  auto host = make_test_host();
  auto attached = make_plugin();
  ASSERT_EQ(attached->Attach(as_host(host)), S_OK);
  const unsigned calls = host->calls();

  auto never_attached = make_plugin();
  EXPECT_EQ(never_attached->Detach(), S_OK);
  EXPECT_EQ(host->calls(), calls);
  EXPECT_EQ(current_host.get(), as_host(host));
  EXPECT_EQ(attached->Detach(), S_OK);
  // A second Detach is one without Attach too.
  const unsigned after = host->calls();
  EXPECT_EQ(attached->Detach(), S_OK);
  EXPECT_EQ(host->calls(), after);
}

// ---------------------------------------------------------------------------
// The event methods.

enum class event { registered, revoked };

struct event_case {
  const char* name;
  event which;
  bool registry_id;       // the id is the upload registry's
  bool object;            // an object is passed
  bool object_is_registry;
  bool null_id;
  bool reaches_registry;  // AddProvider or RemoveProvider is called
};

void PrintTo(const event_case& c, std::ostream* out) { *out << c.name; }

class PluginEvents : public PluginObject, public ::testing::WithParamInterface<event_case> {};

TEST_P(PluginEvents, HandOrWithdrawTheProviderOnlyForTheRegistry) {
  const event_case& c = GetParam();
  auto host = make_test_host();
  host->offer_registry = false;  // the registry comes later, through an event
  auto plugin = make_plugin();
  ASSERT_EQ(plugin->Attach(as_host(host)), S_OK);

  auto other = make_test_host();  // its registry is the one the event names
  com::CComPtr<IUnknown> object;
  if (c.object) {
    object = c.object_is_registry ? com::CComPtr<IUnknown>(other->registry.get())
                                  : make_plain_object();
  }
  const GUID* id = c.null_id ? nullptr : c.registry_id ? &SID_IP2pUploadResRegistry : &unrelated_id;
  IDownloadLibEvents* events = plugin.get();
  const HRESULT result = c.which == event::registered ? events->OnServiceRegistered(id, object.get())
                                                      : events->OnServiceRevoked(id, object.get());
  EXPECT_EQ(result, S_OK);
  const unsigned expected = c.reaches_registry ? 1u : 0u;
  EXPECT_EQ(other->registry->added, c.which == event::registered ? expected : 0u);
  EXPECT_EQ(other->registry->removed, c.which == event::revoked ? expected : 0u);
  EXPECT_EQ(host->registry->added + host->registry->removed, 0u);

  object.reset();
  EXPECT_EQ(plugin->Detach(), S_OK);
  other->drop_everything();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginEvents,
    ::testing::Values(
        event_case{"RegisteredRegistry", event::registered, true, true, true, false, true},
        event_case{"RevokedRegistry", event::revoked, true, true, true, false, true},
        event_case{"RegisteredOtherId", event::registered, false, true, true, false, false},
        event_case{"RevokedOtherId", event::revoked, false, true, true, false, false},
        event_case{"RegisteredNoObject", event::registered, true, false, false, false, false},
        event_case{"RevokedNoObject", event::revoked, true, false, false, false, false},
        event_case{"RegisteredNotARegistry", event::registered, true, true, false, false, false},
        event_case{"RevokedNotARegistry", event::revoked, true, true, false, false, false},
        event_case{"RegisteredNullId", event::registered, false, true, true, true, false},
        event_case{"RevokedNullId", event::revoked, false, true, true, true, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PluginObject, EventsOfADetachedObjectHandNothingOver) {
  auto plugin = make_plugin();
  auto other = make_test_host();
  IDownloadLibEvents* events = plugin.get();
  com::CComPtr<IUnknown> registry(other->registry.get());
  EXPECT_EQ(events->OnServiceRegistered(&SID_IP2pUploadResRegistry, registry.get()), S_OK);
  EXPECT_EQ(events->OnServiceRevoked(&SID_IP2pUploadResRegistry, registry.get()), S_OK);
  EXPECT_EQ(other->registry->added + other->registry->removed, 0u);
}

}  // namespace
}  // namespace velmora::plugin_test
