// A record copied out of the list whole, path included, without touching the
// heap: for lookups whose result is handed on after the list is let go (to
// a caller's sinks, say). No listed path reaches path_length_limit bytes, so
// a fixed buffer holds any of them and the zero byte after it.
#ifndef VELMORA_STORE_RECORD_COPY_H
#define VELMORA_STORE_RECORD_COPY_H

#include <cstdint>
#include <cstring>
#include <string_view>

#include "store/rclist_item.h"
#include "store/store_format.h"

namespace velmora::store {

struct record_copy {
  std::uint64_t file_size = 0;
  res_id primary_id;
  res_id secondary_id;
  std::uint8_t status = 0;
  std::uint32_t path_length = 0;
  // The path's bytes, then a zero byte; only that much is ever written.
  char path[path_length_limit];

  void assign(const rclist_item& item) noexcept {
    file_size = item.file_size;
    primary_id = item.primary_id;
    secondary_id = item.secondary_id;
    status = item.status;
    // The list holds storable paths only (every edit and every load checks
    // path_is_storable), so the buffer holds any of them; the string's own
    // terminating zero comes along.
    const std::size_t length = item.path.size();
    std::memcpy(path, item.path.c_str(), length + 1);
    path_length = static_cast<std::uint32_t>(length);
  }

  std::string_view path_text() const noexcept { return std::string_view(path, path_length); }
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_RECORD_COPY_H
