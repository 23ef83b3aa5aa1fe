// The tools' version: the project's, as CMake's project() gives it.
#ifndef VELMORA_TOOLS_COMMON_VERSION_H
#define VELMORA_TOOLS_COMMON_VERSION_H

namespace velmora::tools {

// "1.1.2.8"
const char* version_text() noexcept;

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_COMMON_VERSION_H
