// The readable path form of the tools: exact round trips.
#include "tools/common/path_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velmora::tools {
namespace {

TEST(PathText, ReadableForms) {
  struct {
    std::string bytes, text;
  } cases[] = {
      {"C:\\Data\\file.bin", "C:\\Data\\file.bin"},
      {"C:\\xfer\\a", "C:\\x5Cxfer\\a"},  // backslash before x is escaped
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there", "tab\\x09here"},
      {"\x7F", "\\x7F"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},            // valid UTF-8 stays
      {"caf\xE9", "caf\\xE9"},                   // a code-page byte alone
      {"\xC3", "\\xC3"},                         // cut sequence
      {"\xC0\xAF", "\\xC0\\xAF"},                // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},       // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // 4-byte sequence
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readable_path(c.bytes), c.text) << c.text;
    EXPECT_EQ(path_from_readable(c.text), c.bytes) << c.text;
  }
}

TEST(PathText, RandomBytesRoundTrip) {
  std::mt19937 random(5);
  for (int n = 0; n < 2000; ++n) {
    std::string bytes(random() % 40, '\0');
    static const char alphabet[] = {'\\', 'x', '\xC3', '\xA9', '\x80', 'A', 'b', '\0'};
    for (char& c : bytes) {
      const unsigned noise = random() % 4 == 0 ? static_cast<unsigned>(random()) : 0u;
      c = static_cast<char>(static_cast<unsigned char>(alphabet[random() % 8]) ^ (noise & 0xFF));
    }
    const std::string text = readable_path(bytes);
    ASSERT_EQ(path_from_readable(text), bytes) << text;
  }
}

TEST(PathText, BackslashesWithoutTwoHexDigitsAreLiteral) {
  for (const char* text : {"\\x", "\\x4", "C:\\xZZ", "a\\xG0", "C:\\data\\x.bin", "\\y\\\\"})
    EXPECT_EQ(path_from_readable(text), std::string(text)) << text;
  EXPECT_FALSE(path_from_readable("\xFF").has_value());
  EXPECT_FALSE(path_from_readable("ok\xC3").has_value());
}

}  // namespace
}  // namespace velmora::tools
