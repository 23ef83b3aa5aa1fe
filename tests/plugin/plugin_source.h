// Where a test's plug-in objects come from, so that one test runs both
// against the class linked into the test program and against the real module
// loaded by its path (the .so natively, the DLL under Wine). Each program
// links one of linked_plugin_source.cpp and loaded_plugin_source.cpp.
#ifndef VELMORA_TESTS_PLUGIN_PLUGIN_SOURCE_H
#define VELMORA_TESTS_PLUGIN_PLUGIN_SOURCE_H

#include <memory>

#include "com/com_ptr.h"
#include "velmora/velmora_host.h"

namespace velmora::plugin_test {

class plugin_source {
 public:
  virtual ~plugin_source() = default;

  // A new plug-in object, with one reference for the caller.
  virtual com::CComPtr<IDownloadLibPlugin> make() = 0;

  // Once the test let go of everything: whether the module keeps nothing
  // alive (no plug-in or list object, and no host).
  virtual bool nothing_left() = 0;

  // Lets go of the host that a plug-in released without Detach left with the
  // module, as the module's unload does.
  virtual void forget_host() = 0;
};

// The source of this test program; it also points the module's store at a
// directory of its own for as long as it lives.
std::unique_ptr<plugin_source> make_plugin_source();

}  // namespace velmora::plugin_test

#endif  // VELMORA_TESTS_PLUGIN_PLUGIN_SOURCE_H
