// Text forms of a store's raw bytes for people and for JSON: hexadecimal, and
// a readable path form that keeps valid UTF-8 as text and escapes the rest.
#ifndef VELMORA_TOOLS_COMMON_PATH_TEXT_H
#define VELMORA_TOOLS_COMMON_PATH_TEXT_H

#include <optional>
#include <string>
#include <string_view>

#include "store/rclist_item.h"

namespace velmora::tools {

// Two upper-case hexadecimal digits per byte.
std::string to_hex(std::string_view bytes);

// The bytes of an even number of hexadecimal digits (either case); nothing
// for any other text.
std::optional<std::string> from_hex(std::string_view text);

// A res_id from exactly 40 hexadecimal digits (either case).
std::optional<store::res_id> id_from_hex(std::string_view text);

// The readable form of a path: valid UTF-8 stays as it is, except that each
// byte of an invalid sequence, each control character (below 0x20, and 0x7F)
// and each backslash that is followed by an 'x' become \xNN (two upper-case
// hex digits). Every other backslash stays, so Windows paths read naturally.
// The result is always valid UTF-8 and turns back into the same bytes.
std::string readable_path(std::string_view bytes);

// The bytes of a readable path: each \x followed by two hex digits is that
// byte; every other character is itself, so a hand-typed C:\x.bin stays as
// typed. Nothing when the text is not valid UTF-8.
std::optional<std::string> path_from_readable(std::string_view text);

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_COMMON_PATH_TEXT_H
