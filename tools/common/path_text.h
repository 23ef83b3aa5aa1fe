// A readable text form of a store's raw path bytes, for people and for JSON:
// valid UTF-8 stays as text, the rest is escaped (hexadecimal itself is in
// hex_text.h).
#ifndef VELMORA_TOOLS_COMMON_PATH_TEXT_H
#define VELMORA_TOOLS_COMMON_PATH_TEXT_H

#include <optional>
#include <string>
#include <string_view>

namespace velmora::tools {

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
