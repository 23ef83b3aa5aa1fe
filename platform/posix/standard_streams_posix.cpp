// The standard streams, POSIX backend: they carry exact bytes already.
#include "platform/standard_streams.h"

namespace velmora::platform {

void use_binary_standard_streams() noexcept {}

}  // namespace velmora::platform
