/*
 * Exercises base64_encode, base64_decode and the piecewise Base64Bytes together. Known vectors and
 * round trips fix which text is accepted, and one shared table of refusals runs through both
 * decoders, so their error texts must stay identical. The last test compares reads at chosen
 * offsets and lengths with the bytes that were encoded.
 */
#include "core/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectorsWithPadding) {
  // The explicit length of 3 is needed because a string built from the literal alone would stop at
  // its leading zero byte. The last two rows also reach '+' and '/'.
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
  // Lengths 256, 255 and 254 leave remainders 1, 0 and 2 modulo three, so the texts end in two, no
  // and one padding characters.
  for (std::size_t cut = 0; cut < 3; ++cut) {
    const std::string part = bytes.substr(cut);
    const std::string text = base64_encode(part);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(base64_decode(text).value_or("<refused>"), part);
  }
}

struct Refusal {
  std::string text;
  std::string error;
};

// Each error names the first fault in the order characters, length, padding, spare bits:
// "Zm9v\r\n" is also six characters long, yet the 0x0D is reported. Offsets count from the start
// of the whole text, even for a fault in a later piece.
const Refusal kRefusals[] = {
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
    // Long texts, which the piecewise reading checks a few kilobytes at a time: padding that ends
    // a piece, faults in a later piece, a cut last piece.
    {std::string(4094, 'A') + "==" + std::string(4, 'A'), "misplaced padding at offset 4094"},
    {std::string(4095, 'A') + "=" + std::string(4, 'A'), "misplaced padding at offset 4095"},
    {std::string(9000, 'A') + "*AAA", "invalid character '*' at offset 9000"},
    {std::string(8194, 'A'), "invalid length 8194 (not a multiple of 4: padding missing or extra)"},
    {std::string(8192, 'A') + "Ah==", "non-zero trailing bits in the character at offset 8193"},
};

TEST(Base64, RefusesEverythingButExactPaddedStandardText) {
  for (const auto& c : kRefusals) {
    auto decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

TEST(Base64Bytes, RefusesWhatTheWholeDecoderRefusesWithItsWords) {
  for (const auto& c : kRefusals) {
    auto file = Base64Bytes::of(c.text);
    ASSERT_FALSE(file) << c.text;
    // Only the first 20 characters are printed, as some of these texts run to thousands.
    EXPECT_EQ(file.error(), c.error) << c.text.substr(0, 20);
  }
}

// Every length modulo three, reads from every offset near the pieces' edges, short and long,
// and reads that run past the end.
TEST(Base64Bytes, AnyReadGivesTheBytesTheWholeDecoderGives) {
  std::string bytes;
  // Without i / 7 the values would repeat every 256 bytes. A full piece of 4096 characters holds
  // 3072 bytes, a multiple of 256, so a read from the wrong piece would then go unnoticed.
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>((i * 131 + i / 7) & 0xff);
  for (std::size_t cut = 0; cut < 3; ++cut) {
    const std::string part = bytes.substr(cut);
    const std::string text = base64_encode(part);
    auto file = Base64Bytes::of(text);
    ASSERT_TRUE(file) << file.error();
    ASSERT_EQ(file->size(), part.size());
    // The offsets around 3072 straddle a piece's edge and start at different places within a
    // three-byte group; the last two lie at and past the end, where read must answer 0.
    for (const std::size_t offset :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3070}, std::size_t{3071}, std::size_t{3072},
          std::size_t{3073}, part.size() - 7, part.size() - 1, part.size(), part.size() + 5}) {
      for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{8}, std::size_t{3072},
                                       std::size_t{3075}, std::size_t{10000}, part.size()}) {
        std::string out(length, '\xee');
        const std::size_t got = file->read(offset, out.data(), length);
        const std::string expected = offset < part.size() ? part.substr(offset, length) : "";
        ASSERT_EQ(got, expected.size()) << cut << " " << offset << " " << length;
        EXPECT_EQ(out.substr(0, got), expected) << cut << " " << offset << " " << length;
        // Looks for a changed filler byte after the answered count. It matters on short reads;
        // when got equals length there is nothing left to search.
        EXPECT_EQ(out.find_first_not_of('\xee', got), std::string::npos) << "written past the bytes read";
      }
    }
  }
  // Empty text is valid and stands for zero bytes, so even a read at offset 0 is already at the
  // end.
  auto empty = Base64Bytes::of("");
  ASSERT_TRUE(empty);
  char byte = 0;
  EXPECT_EQ(empty->read(0, &byte, 1), 0u);
}

}  // namespace
}  // namespace tarvelo
