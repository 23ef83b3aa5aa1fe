// Identifiers on the command line: 40 hexadecimal digits for 20 bytes, first
// byte first, as the store's key text writes them.
#ifndef VELMORA_TOOLS_VELMORA_HOST_HEX_ID_H
#define VELMORA_TOOLS_VELMORA_HOST_HEX_ID_H

#include <array>
#include <cstdint>
#include <string>

namespace velmora::host_tool {

using res_id_bytes = std::array<std::uint8_t, 20>;

// Upper-case hex of any bytes.
std::string to_hex(const std::uint8_t* bytes, std::size_t count);
inline std::string to_hex(const res_id_bytes& id) { return to_hex(id.data(), id.size()); }

// Parses exactly 40 hex digits (either case); false for anything else.
bool parse_hex_id(const std::string& text, res_id_bytes& id);

}  // namespace velmora::host_tool

#endif  // VELMORA_TOOLS_VELMORA_HOST_HEX_ID_H
