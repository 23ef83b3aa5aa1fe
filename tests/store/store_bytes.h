// Store file images assembled byte by byte from the layout, independent of the
// project's writer, so the tests check the writer and the reader against the
// layout and not against each other.
#ifndef VELMORA_TESTS_STORE_STORE_BYTES_H
#define VELMORA_TESTS_STORE_STORE_BYTES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/fcs16.h"
#include "store/rclist_item.h"
#include "tests/support/records.h"

namespace velmora::store::test_bytes {

using bytes = std::vector<std::uint8_t>;

inline void put_le(bytes& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// 20 bytes: `first` followed by first+1, first+2, ... (wrapping).
inline bytes id_bytes(std::uint8_t first) {
  bytes id;
  for (int i = 0; i < 20; ++i) id.push_back(static_cast<std::uint8_t>(first + i));
  return id;
}

struct record_bytes {
  std::uint64_t file_size = 0;
  bytes primary_id = id_bytes(0);
  bytes secondary_id = id_bytes(0);
  std::uint8_t status = 0;
  std::string path;
  // When set, written instead of the path's real length.
  bool fake_length = false;
  std::uint32_t path_length = 0;
};

// The same record in the layout's terms and in the project's.
inline record_bytes bytes_of(const rclist_item& item) {
  record_bytes r;
  r.file_size = item.file_size;
  r.primary_id.assign(item.primary_id.bytes.begin(), item.primary_id.bytes.end());
  r.secondary_id.assign(item.secondary_id.bytes.begin(), item.secondary_id.bytes.end());
  r.status = item.status;
  r.path = item.path;
  return r;
}
inline rclist_item item_of(const record_bytes& r) {
  rclist_item item;
  item.file_size = r.file_size;
  item.primary_id = res_id::from_bytes(r.primary_id.data());
  item.secondary_id = res_id::from_bytes(r.secondary_id.data());
  item.status = r.status;
  item.path = r.path;
  return item;
}

// The test kit's record `n` (test_support::sample_record) in the layout's terms.
inline record_bytes sample(std::uint8_t n, std::string path) {
  return bytes_of(test_support::sample_record(n, std::move(path)));
}
inline record_bytes sample(std::uint8_t n, std::string path, std::uint64_t file_size) {
  return bytes_of(test_support::sample_record(n, std::move(path), file_size));
}

// One record as the file holds it: secondary_id before primary_id.
inline bytes encode_record(const record_bytes& r) {
  bytes out;
  put_le(out, r.file_size, 8);
  out.insert(out.end(), r.secondary_id.begin(), r.secondary_id.end());
  out.push_back(r.status);
  out.insert(out.end(), r.primary_id.begin(), r.primary_id.end());
  put_le(out, r.fake_length ? r.path_length : r.path.size(), 4);
  out.insert(out.end(), r.path.begin(), r.path.end());
  return out;
}

inline bytes body_of(std::uint32_t record_count, const std::vector<record_bytes>& records) {
  bytes body;
  put_le(body, record_count, 4);
  for (const auto& r : records) {
    const bytes rec = encode_record(r);
    body.insert(body.end(), rec.begin(), rec.end());
  }
  return body;
}

// Header + body with the check computed by the one-lookup-per-byte reference.
inline bytes image_of(const bytes& body, std::uint16_t version = 0x0100) {
  const auto check =
      static_cast<std::uint16_t>(~fcs16_bytewise(fcs16_initial, body.data(), body.size()));
  bytes out;
  put_le(out, check, 2);
  put_le(out, version, 2);
  put_le(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline bytes image_of(const std::vector<record_bytes>& records) {
  return image_of(body_of(static_cast<std::uint32_t>(records.size()), records));
}

}  // namespace velmora::store::test_bytes

#endif  // VELMORA_TESTS_STORE_STORE_BYTES_H
