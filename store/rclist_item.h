// A resource record and the identifier type it holds.
#ifndef VELMORA_STORE_RCLIST_ITEM_H
#define VELMORA_STORE_RCLIST_ITEM_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velmora::store {

// A 20-byte identifier, raw bytes in the order they arrived; never interpreted.
struct res_id {
  static constexpr std::size_t size = 20;
  std::array<std::uint8_t, size> bytes{};

  // Reads exactly `size` bytes from `data`.
  static res_id from_bytes(const void* data) noexcept {
    res_id id;
    std::memcpy(id.bytes.data(), data, size);
    return id;
  }
  const std::uint8_t* data() const noexcept { return bytes.data(); }

  friend bool operator==(const res_id& a, const res_id& b) noexcept { return a.bytes == b.bytes; }
  friend bool operator!=(const res_id& a, const res_id& b) noexcept { return !(a == b); }
};

// The status that find_item gives when it finds nothing. A record may hold
// it too, and then counts as absent wherever a lookup's status is what is
// asked.
inline constexpr std::uint8_t not_found_status = 0xFF;

// One resource record, a plain value.
struct rclist_item {
  std::uint64_t file_size = 0;  // size of the file at `path` when it was added
  res_id primary_id{};
  res_id secondary_id{};
  std::uint8_t status = 0;  // opaque to the store
  std::string path;         // 8-bit code page bytes, no terminator
};

// A record's values as a reader decodes them, its path still in the reader's
// bytes: what a reload compares with the list before anything is allocated
// for it. The path lives only as long as the call it is handed to.
struct record_view {
  std::uint64_t file_size = 0;
  res_id primary_id{};
  res_id secondary_id{};
  std::uint8_t status = 0;
  std::string_view path;

  static record_view of(const rclist_item& item) noexcept {
    return {item.file_size, item.primary_id, item.secondary_id, item.status, item.path};
  }
  rclist_item made() const {
    return {file_size, primary_id, secondary_id, status, std::string(path)};
  }
};

// Names an index. Any value other than these three names none.
enum class index_kind : std::uint8_t {
  by_primary_id = 0,
  by_secondary_id = 1,
  by_path = 2,
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_RCLIST_ITEM_H
