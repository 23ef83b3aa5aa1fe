#include "store/file_check.h"

#include "platform/platform.h"

namespace velmora::store {

file_check check_file_on_disk(std::uint64_t recorded_size, const std::string& path) {
  return check_file(recorded_size, platform::look_up_file_size(path));
}

}  // namespace velmora::store
