#include "tools/common/hex_text.h"

namespace velmora::tools {

void append_hex(std::string& out, std::uint8_t byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

std::string to_hex(const std::uint8_t* bytes, std::size_t count) {
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) append_hex(out, bytes[i]);
  return out;
}

std::string to_hex(std::string_view bytes) {
  return to_hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string to_hex(const store::res_id& id) { return to_hex(id.data(), store::res_id::size); }

std::string hex16(std::uint16_t value) {
  std::string out = "0x";
  append_hex(out, static_cast<std::uint8_t>(value >> 8));
  append_hex(out, static_cast<std::uint8_t>(value & 0xFF));
  return out;
}

int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit_value(text[i]), low = hex_digit_value(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

std::optional<store::res_id> id_from_hex(std::string_view text) {
  if (text.size() != 2 * store::res_id::size) return std::nullopt;
  const std::optional<std::string> bytes = from_hex(text);
  if (!bytes) return std::nullopt;
  return store::res_id::from_bytes(bytes->data());
}

}  // namespace velmora::tools
