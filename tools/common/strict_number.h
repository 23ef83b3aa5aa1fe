// Numbers on a command line, read strictly: decimal digits and nothing else,
// so " 7", "+7", "7x" and "0x7" are refused rather than read as 7.
#ifndef VELMORA_TOOLS_COMMON_STRICT_NUMBER_H
#define VELMORA_TOOLS_COMMON_STRICT_NUMBER_H

#include <charconv>
#include <cstdint>
#include <string_view>

namespace velmora::tools {

// True, with `value` set, when `text` is one or more decimal digits whose
// value is at most `max`.
inline bool parse_decimal(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  std::uint64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed > max) return false;
  value = parsed;
  return true;
}

}  // namespace velmora::tools

#endif  // VELMORA_TOOLS_COMMON_STRICT_NUMBER_H
