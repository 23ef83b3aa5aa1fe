// The bytes of the store file: an 8-byte header, then a body of records.
// All integers are unsigned little-endian, with no padding or alignment.
//
//   header  check u16 (complement of the FCS-16 of the body) | version u16 | body_length u32
//   body    record_count u32 | records...
//   record  file_size u64 | secondary_id 20 | status u8 | primary_id 20 | path_length u32 | path
#ifndef VELMORA_STORE_STORE_FORMAT_H
#define VELMORA_STORE_STORE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/fcs16.h"
#include "store/rclist.h"

namespace velmora::store {

inline constexpr std::size_t header_size = 8;
inline constexpr std::size_t record_count_size = 4;
inline constexpr std::size_t record_fixed_size = 53;  // a record without its path

// Where each field of a record starts, from the record's first byte. The file
// holds secondary_id before primary_id, the reverse of rclist_item's order.
namespace record_offset {
inline constexpr std::size_t file_size = 0;
inline constexpr std::size_t secondary_id = 8;
inline constexpr std::size_t status = 28;
inline constexpr std::size_t primary_id = 29;
inline constexpr std::size_t path_length = 49;
inline constexpr std::size_t path = 53;
static_assert(res_id::size == 20, "the file's identifiers are 20 bytes");
static_assert(secondary_id == file_size + 8 && status == secondary_id + res_id::size &&
              primary_id == status + 1 && path_length == primary_id + res_id::size &&
              path == path_length + 4 && path == record_fixed_size);
}  // namespace record_offset
inline constexpr std::uint16_t store_version = 0x0100;
// The highest version that a manager keeps using in the system directory.
inline constexpr std::uint16_t highest_system_version = 256;
// The reader ends decoding at a path of this many bytes or more, so the store
// never writes one.
inline constexpr std::size_t path_length_limit = 260;

inline bool path_is_storable(std::string_view path) noexcept {
  return path.size() < path_length_limit;
}
// The most bytes a record can take: one with the longest storable path.
inline constexpr std::size_t longest_record_size = record_fixed_size + path_length_limit - 1;
// Whether a body of `body_length` bytes is longer than `record_count`
// records could make it, were each as long as a record can be: no writer
// makes such a body, so its header and its count disagree.
inline bool body_overfills_count(std::uint64_t body_length, std::uint32_t record_count) noexcept {
  return body_length > record_count_size + std::uint64_t{record_count} * longest_record_size;
}

struct store_header {
  std::uint16_t check = 0;
  std::uint16_t version = 0;
  std::uint32_t body_length = 0;
};

store_header decode_header(const std::uint8_t* bytes) noexcept;  // reads header_size bytes
// The header that every writer puts before a body of `body_length` bytes
// whose FCS-16 (from fcs16_initial) is `body_fcs`: the one place that decides
// what a written header holds.
store_header make_header(std::uint16_t body_fcs, std::uint32_t body_length) noexcept;
void encode_header(const store_header& header, std::uint8_t* bytes) noexcept;

// The body's record_count, written at `bytes` (record_count_size bytes).
void encode_record_count(std::uint32_t count, std::uint8_t* bytes) noexcept;

// The bytes that `record` takes in the file.
inline std::size_t encoded_record_size(const rclist_item& record) noexcept {
  return record_fixed_size + record.path.size();
}
// Writes `record` at `bytes`, which has room for encoded_record_size(record).
void encode_record(const rclist_item& record, std::uint8_t* bytes) noexcept;

// True when `stored_check` guards a body whose FCS-16 (from fcs16_initial)
// is `computed_fcs`, tested the RFC 1662 way.
bool check_passes(std::uint16_t stored_check, std::uint16_t computed_fcs) noexcept;

namespace detail {
inline std::uint32_t load_u32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
inline std::uint64_t load_u64(const std::uint8_t* p) noexcept {
  return std::uint64_t{load_u32(p)} | std::uint64_t{load_u32(p + 4)} << 32;
}
}  // namespace detail

// The most records that a body of `length` bytes can hold, whatever its
// record_count says: the bound to size anything by before decoding.
inline std::size_t body_record_capacity(std::size_t length) noexcept {
  return length < record_count_size ? 0 : (length - record_count_size) / record_fixed_size;
}

// Why decoding of a body stopped.
enum class decode_end {
  complete,        // every counted record was decoded
  path_too_long,   // a path_length of path_length_limit or more
  truncated,       // the body is shorter than 4 bytes, or a record runs past it
};

// The number of bytes in the file image of `records`, or of `count` records
// whose paths hold `path_bytes` in all.
std::uint64_t encoded_store_size(const rclist& records) noexcept;
inline std::uint64_t encoded_store_size(std::uint64_t count, std::uint64_t path_bytes) noexcept {
  return header_size + record_count_size + count * record_fixed_size + path_bytes;
}

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORE_FORMAT_H
