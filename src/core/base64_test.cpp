#include "core/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectorsWithPadding) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe", 3), "AP/+"},
      {std::string("\xfb\xff", 2), "+/8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text) << c.text;
    auto decoded = base64_decode(c.text);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    EXPECT_EQ(*decoded, c.bytes) << c.text;
  }
}

TEST(Base64, EveryByteValueSurvivesARoundTripAtEveryLengthModuloThree) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (std::size_t cut = 0; cut < 3; ++cut) {
    const std::string part = bytes.substr(cut);
    const std::string text = base64_encode(part);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(base64_decode(text).value_or("<refused>"), part);
  }
}

TEST(Base64, RefusesEverythingButExactPaddedStandardText) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"Zg", "invalid length 2 (not a multiple of 4: padding missing or extra)"},
      {"Zm9vY", "invalid length 5 (not a multiple of 4: padding missing or extra)"},
      {"Zg=", "invalid length 3 (not a multiple of 4: padding missing or extra)"},
      {"Zg===", "invalid length 5 (not a multiple of 4: padding missing or extra)"},
      {"Zm9v\nYmFy", "invalid character byte 0x0A at offset 4"},
      {"Zm9v\r\n", "invalid character byte 0x0D at offset 4"},
      {"Zm 9v", "invalid character byte 0x20 at offset 2"},
      {"Zm9-", "invalid character '-' at offset 3"},
      {"Zm9_", "invalid character '_' at offset 3"},
      {"Zm9v\xc3\xa9", "invalid character byte 0xC3 at offset 4"},
      {"Zg=a", "misplaced padding at offset 2"},
      {"Z===", "misplaced padding at offset 1"},
      {"====", "misplaced padding at offset 0"},
      {"Zg==Zg==", "misplaced padding at offset 2"},
      // Spare bits set: another text for the same bytes.
      {"Zh==", "non-zero trailing bits in the character at offset 1"},
      {"Zm9=", "non-zero trailing bits in the character at offset 2"},
      {"Zm9vYh==", "non-zero trailing bits in the character at offset 5"},
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tarvelo
