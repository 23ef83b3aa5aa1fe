#include "tools/common/version.h"

namespace velmora::tools {

// VELMORA_VERSION_TEXT comes from the build (tools/common/CMakeLists.txt).
const char* version_text() noexcept { return VELMORA_VERSION_TEXT; }

}  // namespace velmora::tools
