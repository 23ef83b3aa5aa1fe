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

void encode_header(const store_header& header, std::uint8_t* bytes) noexcept {
  store_u16(bytes, header.check);
  store_u16(bytes + 2, header.version);
  store_u32(bytes + 4, header.body_length);
}

bool check_passes(std::uint16_t stored_check, std::uint16_t computed_fcs) noexcept {
  const std::uint8_t trailer[2] = {static_cast<std::uint8_t>(computed_fcs),
                                   static_cast<std::uint8_t>(computed_fcs >> 8)};
  return fcs16(stored_check, trailer, sizeof trailer) == fcs16_good;
}

std::vector<std::uint8_t> encode_store(const rclist& records) {
  std::size_t total = header_size + record_count_size;
  for (const rclist_item& r : records) total += record_fixed_size + r.path.size();

  std::vector<std::uint8_t> image(total);
  std::uint8_t* p = image.data() + header_size;
  store_u32(p, static_cast<std::uint32_t>(records.size()));
  p += record_count_size;
  for (const rclist_item& r : records) {
    store_u64(p + record_offset::file_size, r.file_size);
    std::memcpy(p + record_offset::secondary_id, r.secondary_id.data(), res_id::size);
    p[record_offset::status] = r.status;
    std::memcpy(p + record_offset::primary_id, r.primary_id.data(), res_id::size);
    store_u32(p + record_offset::path_length, static_cast<std::uint32_t>(r.path.size()));
    std::memcpy(p + record_offset::path, r.path.data(), r.path.size());
    p += record_fixed_size + r.path.size();
  }

  store_header header;
  const std::size_t body_length = total - header_size;
  header.check = static_cast<std::uint16_t>(
      ~fcs16(fcs16_initial, image.data() + header_size, body_length));
  header.version = store_version;
  header.body_length = static_cast<std::uint32_t>(body_length);
  encode_header(header, image.data());
  return image;
}

}  // namespace velmora::store
