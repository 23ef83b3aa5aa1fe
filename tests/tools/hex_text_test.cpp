// The tools' hexadecimal form of bytes and identifiers: vectors written out
// by hand, and the strict reading back.
#include "tools/common/hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::tools {
namespace {

TEST(HexText, BytesAreTwoUpperCaseDigitsEach) {
  EXPECT_EQ(to_hex(std::string("\x00\x1F\xA0\xFF", 4)), "001FA0FF");
  const std::uint8_t bytes[] = {0x01, 0xAB};
  EXPECT_EQ(to_hex(bytes, sizeof bytes), "01AB");
  EXPECT_EQ(to_hex(std::string()), "");
  std::string out = "x";
  append_hex(out, 0x5C);
  EXPECT_EQ(out, "x5C");
}

TEST(HexText, SixteenBitValuesHaveFourDigitsHighByteFirst) {
  EXPECT_EQ(hex16(0x0000), "0x0000");
  EXPECT_EQ(hex16(0x00FF), "0x00FF");
  EXPECT_EQ(hex16(0xA05C), "0xA05C");
  EXPECT_EQ(hex16(0xFFFF), "0xFFFF");
}

TEST(HexText, IdentifiersInByteOrder) {
  struct {
    std::vector<std::uint8_t> prefix;
    std::uint8_t rest;
    std::string text;
  } cases[] = {
      {{0x00, 0x1F, 0xA0}, 0xFF, "001FA0" + std::string(34, 'F')},
      {{}, 0x00, std::string(40, '0')},
      {{}, 0xAB, [] { std::string s; for (int i = 0; i < 20; ++i) s += "AB"; return s; }()},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32,
        0x10, 0x0F, 0xF0, 0x5A, 0xA5},
       0, "0123456789ABCDEFFEDCBA9876543210" "0FF05AA5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    store::res_id id;
    id.bytes.fill(c.rest);
    for (std::size_t i = 0; i < c.prefix.size(); ++i) id.bytes[i] = c.prefix[i];
    EXPECT_EQ(to_hex(id), c.text);
    const auto back = id_from_hex(c.text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, id);
  }
}

TEST(HexText, ReadsEitherCaseAndNothingElse) {
  EXPECT_EQ(from_hex("001fA0ff"), std::string("\x00\x1F\xA0\xFF", 4));
  EXPECT_EQ(from_hex(""), std::string());
  EXPECT_FALSE(from_hex("ABC").has_value());
  EXPECT_FALSE(from_hex("GG").has_value());
  EXPECT_FALSE(from_hex(" 0").has_value());
  const auto id = id_from_hex(std::string(38, 'a') + "0F");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->bytes[0], 0xAA);
  EXPECT_EQ(id->bytes[19], 0x0F);
  EXPECT_FALSE(id_from_hex(std::string(39, 'A')).has_value());
  EXPECT_FALSE(id_from_hex(std::string(42, 'A')).has_value());
  EXPECT_FALSE(id_from_hex(std::string(39, 'A') + "G").has_value());
  for (char c : std::string("0123456789abcdefABCDEF"))
    EXPECT_GE(hex_digit_value(c), 0) << c;
  for (char c : std::string("gG/:@`\0", 7)) EXPECT_EQ(hex_digit_value(c), -1) << int{c};
}

}  // namespace
}  // namespace velmora::tools
