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
    // The list holds storable paths only; the bound keeps the copy inside
    // the buffer whatever it holds.
    const std::size_t length =
        item.path.size() < path_length_limit ? item.path.size() : path_length_limit - 1;
    std::memcpy(path, item.path.data(), length);
    path[length] = '\0';
    path_length = static_cast<std::uint32_t>(length);
  }

  std::string_view path_text() const noexcept { return std::string_view(path, path_length); }
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_RECORD_COPY_H
