// Plug-in objects of the class linked into the test program.
#include "com/com_object.h"
#include "plugin/download_lib_plugin.h"
#include "service/current_host.h"
#include "store/rclist_manager.h"
#include "tests/plugin/plugin_source.h"
#include "tests/support/seam_scope.h"

namespace velmora::plugin_test {
namespace {

class linked_plugin_source final : public plugin_source {
 public:
  com::CComPtr<IDownloadLibPlugin> make() override {
    com::CComPtr<IDownloadLibPlugin> plugin;
    com::create_and_query<plugin::CDownloadLibPlugin>(IID_IDownloadLibPlugin, plugin.put_void());
    return plugin;
  }
  bool nothing_left() override {
    return !current_host && store::rclist_manager::instance() == nullptr;
  }
  void forget_host() override { current_host.reset(); }

 private:
  test_support::seam_scope seam_;
};

}  // namespace

std::unique_ptr<plugin_source> make_plugin_source() {
  return std::make_unique<linked_plugin_source>();
}

}  // namespace velmora::plugin_test
