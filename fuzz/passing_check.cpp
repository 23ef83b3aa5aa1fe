#include "fuzz/passing_check.h"

#include "store/fcs16.h"
#include "store/store_format.h"

namespace velmora::fuzz {

void pass_check(std::uint8_t* data, std::size_t size, std::uint32_t body_length) noexcept {
  using namespace velmora::store;
  if (size < header_size || body_length > size - header_size) return;
  store_header header = decode_header(data);
  const store_header passing =
      make_header(fcs16(fcs16_initial, data + header_size, body_length), body_length);
  header.check = passing.check;
  header.body_length = passing.body_length;
  encode_header(header, data);
}

std::size_t mostly_pass_check(std::uint8_t* data, std::size_t size, unsigned seed) noexcept {
  using velmora::store::header_size;
  if (size < header_size || seed % 8 == 0) return size;
  const auto whole = static_cast<std::uint32_t>(size - header_size);
  const std::uint32_t stated = velmora::store::decode_header(data).body_length;
  pass_check(data, size, seed % 8 == 1 && stated <= whole ? stated : whole);
  return size;
}

}  // namespace velmora::fuzz
