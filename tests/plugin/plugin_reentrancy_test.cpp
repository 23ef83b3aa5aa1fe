// Attach and Detach called again from inside the host's own callbacks of a
// running Attach or Detach, and the host's last Release of the plug-in made
// there: every such call gives S_OK, no absent object is used (no crash, no
// AddProvider(NULL)), and once the outermost call returns the host holds
// exactly the registrations of the state last asked for (attached: one
// service and one provider, of one object; detached: none; an object ended
// by that Release keeps what it had). One table over every callback that the
// module makes during Attach and Detach, with the host's hook run before and
// after its own bookkeeping, and random nestings over two hosts with edits
// between; each runs against the linked class and against the loaded module.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "tests/plugin/plugin_source.h"
#include "tests/plugin/reentrant_host.h"
#include "velmora/velmora_host.h"

// The instantiations are named after the program's plug-in source, so that
// the two programs that run these tests give them different names.
#define VELMORA_INSTANTIATE_TEST_SUITE_P(prefix, ...) INSTANTIATE_TEST_SUITE_P(prefix, __VA_ARGS__)

namespace velmora::plugin_test {
namespace {

enum class outer_call { attach, detach };
enum class nested_call { attach, detach, release };

struct reentry_case {
  outer_call outer;
  host_call at;
  nested_call nested;
  bool hook_first;  // the hook runs before the host's own bookkeeping
};

std::string case_name(const reentry_case& c) {
  static const char* const nested_names[] = {"Attach", "Detach", "LastRelease"};
  return std::string(nested_names[static_cast<int>(c.nested)]) + "In" + name_of(c.at) + "Of" +
         (c.outer == outer_call::attach ? "Attach" : "Detach") +
         (c.hook_first ? "Before" : "After") + "TheHostsBookkeeping";
}

void PrintTo(const reentry_case& c, std::ostream* os) { *os << case_name(c); }

// Every call that the module makes on the host during each outer call.
const host_call calls_of_attach[] = {host_call::register_service, host_call::query_service,
                                     host_call::add_provider, host_call::registry_release};
const host_call calls_of_detach[] = {host_call::query_service, host_call::remove_provider,
                                     host_call::revoke_service, host_call::registry_release,
                                     host_call::host_release};

std::vector<reentry_case> every_case() {
  std::vector<reentry_case> cases;
  for (const bool hook_first : {true, false}) {
    for (const nested_call nested :
         {nested_call::attach, nested_call::detach, nested_call::release}) {
      for (const host_call at : calls_of_attach)
        cases.push_back({outer_call::attach, at, nested, hook_first});
      for (const host_call at : calls_of_detach)
        cases.push_back({outer_call::detach, at, nested, hook_first});
    }
  }
  return cases;
}

com::CComPtr<IUnknown> identity_of(IUnknown* object) {
  com::CComPtr<IUnknown> identity;
  object->QueryInterface(IID_IUnknown, identity.put_void());
  return identity;
}

// What `host` holds: the one service and the one provider of one list object,
// or nothing.
void expect_registrations(reentrant_host& host, bool attached, const char* which) {
  SCOPED_TRACE(which);
  if (!attached) {
    EXPECT_TRUE(host.services.empty()) << "a service stayed registered";
    EXPECT_TRUE(host.registry.providers.empty()) << "a provider stayed registered";
    return;
  }
  ASSERT_EQ(host.services.size(), 1u);
  EXPECT_TRUE(IsEqualGUID(host.services[0].id, SID_IP2pLocalFileList));
  ASSERT_EQ(host.registry.providers.size(), 1u);
  EXPECT_EQ(identity_of(host.services[0].service.get()).get(),
            identity_of(host.registry.providers[0].get()).get())
      << "the provider is not the registered service's object";
}

// After the test: nothing of the module is left, and every reference that
// it took on a host is back.
void expect_all_given_back(plugin_source& source, reentrant_host& host) {
  EXPECT_TRUE(source.nothing_left());
  EXPECT_EQ(host.references(), 1u);
  EXPECT_EQ(host.registry.references(), 1u);
}

class PluginReentry : public ::testing::TestWithParam<reentry_case> {
 protected:
  reentrant_host host_;  // outlives the source, whose module may release it last
  std::unique_ptr<plugin_source> source_ = make_plugin_source();
};

TEST_P(PluginReentry, TheHostEndsWithTheRegistrationsOfTheLastRequest) {
  const reentry_case& c = GetParam();
  com::CComPtr<IDownloadLibPlugin> plugin = source_->make();
  ASSERT_TRUE(plugin);
  // The object stays valid through the outer call whatever the hook does.
  IDownloadLibPlugin* const object = plugin.get();
  if (c.outer == outer_call::detach) {
    ASSERT_EQ(object->Attach(&host_), S_OK);
  }

  bool fired = false;
  HRESULT nested_result = S_OK;
  host_.hook_first = c.hook_first;
  host_.hook = [&](reentrant_host&, host_call call) {
    if (fired || call != c.at) return;
    fired = true;
    switch (c.nested) {
      case nested_call::attach: nested_result = object->Attach(&host_); break;
      case nested_call::detach: nested_result = object->Detach(); break;
      case nested_call::release: plugin.reset(); break;  // the host's last reference
    }
  };
  const HRESULT outer_result =
      c.outer == outer_call::attach ? object->Attach(&host_) : object->Detach();
  host_.hook = nullptr;
  ASSERT_TRUE(fired) << "the module made no " << name_of(c.at);
  EXPECT_EQ(outer_result, S_OK);
  EXPECT_EQ(nested_result, S_OK);
  EXPECT_EQ(host_.registry.null_adds, 0u) << "AddProvider(NULL)";

  const bool attached = c.nested == nested_call::attach ||
                        (c.nested == nested_call::release && c.outer == outer_call::attach);
  expect_registrations(host_, attached, "after the outer call");
  if (plugin) {
    // The object knows what it registered: its Detach takes back all of it.
    EXPECT_EQ(plugin->Detach(), S_OK);
    expect_registrations(host_, false, "after a Detach");
    plugin.reset();
  } else {
    // Ended without a Detach: a real host lets go of what it kept and
    // unloads the module, which lets go of the host.
    host_.drop_everything();
    source_->forget_host();
  }
  expect_all_given_back(*source_, host_);
}

VELMORA_INSTANTIATE_TEST_SUITE_P(VELMORA_PLUGIN_SOURCE_NAME, PluginReentry,
                                 ::testing::ValuesIn(every_case()),
                                 [](const auto& test) { return case_name(test.param); });

// ---------------------------------------------------------------------------
// Random nestings: the host's callbacks attach to one of two hosts, detach,
// edit through the registered service or let go of the plug-in, and after
// each outermost call the hosts hold what the last request asked for.

constexpr int outer_calls_per_seed = 40;
constexpr int nested_calls_per_outer_call = 4;

class PluginReentryRandom : public ::testing::TestWithParam<unsigned> {
 protected:
  reentrant_host first_;
  reentrant_host second_;
  std::unique_ptr<plugin_source> source_ = make_plugin_source();
};

TEST_P(PluginReentryRandom, EveryNestingEndsWithTheRegistrationsOfTheLastRequest) {
  std::mt19937 random(GetParam());
  com::CComPtr<IDownloadLibPlugin> plugin = source_->make();
  ASSERT_TRUE(plugin);
  IDownloadLibPlugin* const object = plugin.get();
  reentrant_host* wanted = nullptr;  // the host of the last request; null: detached
  int nested_left = 0;
  std::uint32_t edits = 0;
  HRESULT worst = S_OK;

  auto edit = [&] {
    for (reentrant_host* host : {&first_, &second_}) {
      if (host->services.empty()) continue;
      com::CComPtr<IP2pLocalFileList> list;
      host->services[0].service->QueryInterface(IID_IP2pLocalFileList, list.put_void());
      if (!list) continue;
      std::uint8_t primary[20] = {}, secondary[20] = {0xFF};
      ++edits;
      std::memcpy(primary, &edits, sizeof edits);
      const std::string path = "/nested/" + std::to_string(edits);
      list->BeginUpdate();
      list->AddFile(20, primary, 20, secondary, edits, static_cast<std::uint32_t>(path.size()),
                    path.c_str(), 0);
      list->EndUpdate();
      return;
    }
  };
  auto act = [&](int choice) {
    HRESULT result = S_OK;
    // What the callbacks of this call ask for comes later, so the request
    // is noted before the call.
    switch (choice) {
      case 0:
        wanted = &first_;
        result = object->Attach(&first_);
        break;
      case 1:
        wanted = &second_;
        result = object->Attach(&second_);
        break;
      case 2:
        wanted = nullptr;
        result = object->Detach();
        break;
      default: break;
    }
    if (result != S_OK) worst = result;
  };
  const host_hook hook = [&](reentrant_host&, host_call) {
    if (!plugin || nested_left == 0) return;
    const int choice = static_cast<int>(random() % 12);
    if (choice >= 6) return;  // most callbacks do nothing
    --nested_left;
    if (choice == 5 && random() % 4 == 0) {
      plugin.reset();  // the host's last reference
    } else if (choice >= 3) {
      edit();
    } else {
      act(choice);
    }
  };
  for (reentrant_host* host : {&first_, &second_}) {
    host->hook = hook;
    host->hook_first = random() % 2 == 0;
  }

  for (int step = 0; step < outer_calls_per_seed && plugin; ++step) {
    SCOPED_TRACE("outer call " + std::to_string(step));
    nested_left = nested_calls_per_outer_call;
    act(static_cast<int>(random() % 3));
    EXPECT_EQ(worst, S_OK);
    expect_registrations(first_, wanted == &first_, "first host");
    expect_registrations(second_, wanted == &second_, "second host");
    if (::testing::Test::HasFailure()) break;
  }
  for (reentrant_host* host : {&first_, &second_}) {
    host->hook = nullptr;
    EXPECT_EQ(host->registry.null_adds, 0u) << "AddProvider(NULL)";
  }
  if (plugin) {
    EXPECT_EQ(plugin->Detach(), S_OK);
    expect_registrations(first_, false, "first host, after a Detach");
    expect_registrations(second_, false, "second host, after a Detach");
    plugin.reset();
  } else {
    first_.drop_everything();
    second_.drop_everything();
    source_->forget_host();
  }
  expect_all_given_back(*source_, first_);
  expect_all_given_back(*source_, second_);
}

VELMORA_INSTANTIATE_TEST_SUITE_P(VELMORA_PLUGIN_SOURCE_NAME, PluginReentryRandom,
                                 ::testing::Range(1u, 21u), [](const auto& test) {
                                   return "Seed" + std::to_string(test.param);
                                 });

}  // namespace
}  // namespace velmora::plugin_test
