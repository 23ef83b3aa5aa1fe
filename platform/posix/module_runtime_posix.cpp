// The Linux module shares the system's C++ runtime, which outlives it: it
// owns no part of it to give back.
#include "platform/module_runtime.h"

namespace velmora::platform {

void release_module_runtime() noexcept {}

}  // namespace velmora::platform
