#include "store/store_format.h"

#include <cstring>

namespace velmora::store {

namespace {

void store_u16(std::uint8_t* p, std::uint16_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void store_u32(std::uint8_t* p, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void store_u64(std::uint8_t* p, std::uint64_t v) noexcept {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

store_header decode_header(const std::uint8_t* bytes) noexcept {
  store_header h;
  h.check = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  h.version = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
  h.body_length = detail::load_u32(bytes + 4);
  return h;
}

store_header make_header(std::uint16_t body_fcs, std::uint32_t body_length) noexcept {
  store_header header;
  header.check = static_cast<std::uint16_t>(~body_fcs);
  header.version = store_version;
  header.body_length = body_length;
  return header;
}

void encode_header(const store_header& header, std::uint8_t* bytes) noexcept {
  store_u16(bytes, header.check);
  store_u16(bytes + 2, header.version);
  store_u32(bytes + 4, header.body_length);
}

void encode_record_count(std::uint32_t count, std::uint8_t* bytes) noexcept {
  store_u32(bytes, count);
}

void encode_record(const rclist_item& record, std::uint8_t* bytes) noexcept {
  store_u64(bytes + record_offset::file_size, record.file_size);
  std::memcpy(bytes + record_offset::secondary_id, record.secondary_id.data(), res_id::size);
  bytes[record_offset::status] = record.status;
  std::memcpy(bytes + record_offset::primary_id, record.primary_id.data(), res_id::size);
  store_u32(bytes + record_offset::path_length, static_cast<std::uint32_t>(record.path.size()));
  std::memcpy(bytes + record_offset::path, record.path.data(), record.path.size());
}

bool check_passes(std::uint16_t stored_check, std::uint16_t computed_fcs) noexcept {
  const std::uint8_t trailer[2] = {static_cast<std::uint8_t>(computed_fcs),
                                   static_cast<std::uint8_t>(computed_fcs >> 8)};
  return fcs16(stored_check, trailer, sizeof trailer) == fcs16_good;
}

std::uint64_t encoded_store_size(const rclist& records) noexcept {
  return encoded_store_size(records.size(), records.path_bytes());
}

}  // namespace velmora::store
