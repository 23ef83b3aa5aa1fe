// Plug-in objects of the real module, loaded by its path.
#include <gtest/gtest.h>

#include <optional>

#include "tests/plugin/loaded_module.h"
#include "tests/plugin/plugin_source.h"
#include "tests/support/environment_scope.h"
#include "tests/support/temp_dir.h"

namespace velmora::plugin_test {
namespace {

class loaded_plugin_source final : public plugin_source {
 public:
  loaded_plugin_source() { module_.emplace(); }

  com::CComPtr<IDownloadLibPlugin> make() override {
    com::CComPtr<IClassFactory> factory;
    com::CComPtr<IDownloadLibPlugin> plugin;
    if (!module_->ok()) return plugin;
    module_->get_class_object(CLSID_DownloadLibPlugin, IID_IClassFactory, factory.put_void());
    if (factory) factory->CreateInstance(nullptr, IID_IDownloadLibPlugin, plugin.put_void());
    return plugin;
  }
  // The module's reference to a host holds no module lock: only its unload
  // gives it back, which forget_host checks.
  bool nothing_left() override { return module_->can_unload_now() == S_OK; }
  void forget_host() override {
    module_.reset();
    EXPECT_FALSE(module_is_mapped());
    module_.emplace();
  }

 private:
  // The Linux module reads its system directory from the environment; under
  // Wine its store lies in the prefix's.
  test_support::temp_dir system_directory_;
  test_support::environment_scope system_variable_{"VELMORA_SYSTEM_DIR", system_directory_.path()};
  std::optional<loaded_module> module_;
};

}  // namespace

std::unique_ptr<plugin_source> make_plugin_source() {
  return std::make_unique<loaded_plugin_source>();
}

}  // namespace velmora::plugin_test
