// Bytes as hexadecimal text, the one form in which both tools show and read
// identifiers and raw bytes: two upper-case digits per byte, first byte
// first, high nibble first; either case is read back.
#ifndef VELMORA_TOOLS_COMMON_HEX_TEXT_H
#define VELMORA_TOOLS_COMMON_HEX_TEXT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/rclist_item.h"

namespace velmora::tools {

// Appends the two digits of `byte` to `out`.
void append_hex(std::string& out, std::uint8_t byte);

std::string to_hex(const std::uint8_t* bytes, std::size_t count);
std::string to_hex(std::string_view bytes);
// 2 * res_id::size digits, equal for two identifiers exactly when their bytes are.
std::string to_hex(const store::res_id& id);
// A 16-bit value, such as a store's check, as "0x" and four digits.
std::string hex16(std::uint16_t value);

// The value of one hexadecimal digit (either case), or -1 for any other
// character.
int hex_digit_value(char c) noexcept;

// The bytes of an even number of hexadecimal digits; nothing for any other
// text.
std::optional<std::string> from_hex(std::string_view text);

// A res_id from exactly 2 * res_id::size hexadecimal digits.
std::optional<store::res_id> id_from_hex(std::string_view text);

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_COMMON_HEX_TEXT_H
