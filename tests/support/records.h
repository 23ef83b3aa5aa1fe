// The identifiers and records that tests make up: every byte derives from a
// number, so that records of different numbers differ in every field.
#ifndef VELMORA_TESTS_SUPPORT_RECORDS_H
#define VELMORA_TESTS_SUPPORT_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "store/rclist_item.h"

namespace velmora::test_support {

// An identifier whose bytes all derive from `n`; another `salt` gives
// another identifier for the same `n`.
inline store::res_id make_id(std::uint32_t n, std::uint8_t salt = 0) {
  store::res_id id;
  for (std::size_t i = 0; i < store::res_id::size; ++i)
    id.bytes[i] = static_cast<std::uint8_t>((n >> (8 * (i % 4))) ^ (i * 31) ^ salt);
  return id;
}

// Record `n` at `path`: primary id make_id(n, 0x01), secondary id
// make_id(n, 0x80), status n, and `file_size`.
inline store::rclist_item sample_record(std::uint8_t n, std::string path, std::uint64_t file_size) {
  store::rclist_item r;
  r.file_size = file_size;
  r.primary_id = make_id(n, 0x01);
  r.secondary_id = make_id(n, 0x80);
  r.status = n;
  r.path = std::move(path);
  return r;
}

// The same with a size whose eight bytes all differ from zero (for n > 0).
inline store::rclist_item sample_record(std::uint8_t n, std::string path) {
  return sample_record(n, std::move(path), 0x0102030405060708ull * n);
}

}  // namespace velmora::test_support

#endif  // VELMORA_TESTS_SUPPORT_RECORDS_H
