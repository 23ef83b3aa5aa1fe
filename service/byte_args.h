// The byte-string arguments of the list service and the provider: identifier
// pairs, terminated path pairs and counted path pairs, each a 32-bit length
// and a pointer.
#ifndef VELMORA_SERVICE_BYTE_ARGS_H
#define VELMORA_SERVICE_BYTE_ARGS_H

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "store/rclist_item.h"
#include "store/store_format.h"

namespace velmora::byte_args {

// A pair that the method checks: refused for a zero length or a null pointer.
inline bool checked_pair_refused(std::uint32_t length, const void* bytes) noexcept {
  return length == 0 || bytes == nullptr;
}

// A counted pair: only a pointer that would have to be read is refused.
inline bool counted_pair_refused(std::uint32_t length, const void* bytes) noexcept {
  return length != 0 && bytes == nullptr;
}

inline store::res_id identifier(const std::uint8_t* bytes) noexcept {
  return store::res_id::from_bytes(bytes);
}

// The text of a terminated path up to its first zero byte, or nothing for a
// text that the store could never hold: the scan stops at the store's limit,
// and nothing past it is read.
inline std::optional<std::string> terminated_path(const char* text) {
  std::size_t length = 0;
  while (length < store::path_length_limit && text[length] != '\0') ++length;
  if (length == store::path_length_limit) return std::nullopt;
  return std::string(text, length);
}

// Exactly `length` bytes, read only as far as a lookup reads them (a length
// that no listed path has is answered from the length alone); a zero length
// gives the empty path, whatever the pointer.
inline std::string_view counted_path(std::uint32_t length, const char* bytes) noexcept {
  return length == 0 ? std::string_view() : std::string_view(bytes, length);
}

// An identifier as it goes out to a sink: its 20 bytes and a zero byte, as
// every byte string that the module hands out is followed by one.
struct outgoing_id {
  explicit outgoing_id(const store::res_id& id) noexcept {
    std::memcpy(bytes, id.data(), store::res_id::size);
  }
  static constexpr std::uint32_t length = static_cast<std::uint32_t>(store::res_id::size);
  std::uint8_t bytes[store::res_id::size + 1] = {};
};

}  // namespace velmora::byte_args

#endif  // VELMORA_SERVICE_BYTE_ARGS_H
