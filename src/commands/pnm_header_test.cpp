#include "commands/pnm_header.h"

#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

using namespace std::string_literals;

TEST(PnmHeader, ReadsWellFormedHeaders) {
  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::string bytes;
    char kind;
    std::uint64_t width, height;
    std::uint32_t maxval;
    std::string scale;
    std::size_t raster_offset;
  } cases[] = {
      {"P6\n3 4\n255\nXYZ", '6', 3, 4, 255, "", 11},
      {"P5\t3\t4\t65535 X", '5', 3, 4, 65535, "", 13},
      // Comments before, between and after the numbers, glued to them or not; the line end of
      // the last one is the white space that ends the header.
      {"P6 # made here\n#second line\n3#w\n 4 #h\n255#max\nX", '6', 3, 4, 255, "", 46},
      {"P6\n#a\r3 4\n255\nX", '6', 3, 4, 255, "", 14},
      // Only one white-space byte ends the header: the LF of a CR LF is the first pixel byte.
      {"P6\r\n3 4\r\n255\r\nX", '6', 3, 4, 255, "", 13},
      {"P6\n3 4\n255\n\nX", '6', 3, 4, 255, "", 11},
      // Decimal, so leading zeros are not octal.
      {"P2\n0010 4\n0255\n", '2', 10, 4, 255, "", 14},
      {"P4\n9 2\nXX", '4', 9, 2, 1, "", 7},
      {"P1\n3 2\n010101", '1', 3, 2, 1, "", 6},
      {"P3\n3 2 255", '3', 3, 2, 255, "", 10},
      {"PF\n3 4\n-1.0\nX", 'F', 3, 4, 1, "-1.0", 12},
      {"Pf\n3 4\n+2.5e-3\n", 'f', 3, 4, 1, "+2.5e-3", 15},
      {"Pf\n3 4\n1.\n", 'f', 3, 4, 1, "1.", 10},
      {"Pf\n3 4\n.5E7\n", 'f', 3, 4, 1, ".5E7", 12},
      // Too long for any number type: the size checks refuse it, not the reader.
      {"P6\n99999999999999999999999 1\n255\n", '6', kHuge, 1, 255, "", 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto header = read_pnm_header(c.bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->kind, c.kind);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    EXPECT_EQ(header->maxval, c.maxval);
    EXPECT_EQ(header->scale, c.scale);
    EXPECT_EQ(header->raster_offset, c.raster_offset);
  }
}

TEST(PnmHeader, RefusesHeadersThatAreNotWellFormed) {
  const std::string cases[] = {
      "", "P", "P6", "P7\n3 4\n255\n", "P63 4\n255\n",
      // Width and height: present, decimal, not zero.
      "P6\n-3 4\n255\n", "P6\n+3 4\n255\n", "P6\n0 4\n255\n", "P6\n3 0\n255\n", "P6\n3.0 4\n255\n",
      "P6\n0x3 4\n255\n", "P6\n3\n", "P6\n", "P4\n3\n",
      // Only blanks, TABs, CRs and LFs separate the numbers.
      "P6\n3\v4\n255\n", "P6\n3\f4\n255\n",
      // maxval: present, in 1..65535.
      "P6\n3 4\n", "P5\n3 4\n0\n", "P5\n3 4\n65536\n", "P5\n3 4\n25x\n", "P2\n3 4 # no maxval\n",
      // The white-space byte before binary pixels.
      "P6\n3 4\n255", "P6\n3 4\n255#comment without an end", "P4\n3 4",
      // The scale of a float map.
      "PF\n3 4\n\n", "PF\n3 4\nabc\n", "PF\n3 4\ninf\n", "PF\n3 4\nnan\n", "PF\n3 4\n1e\n", "PF\n3 4\n.\n",
      "PF\n3 4\n--1\n", "PF\n3 4\n1.0",
  };
  for (const auto& bytes : cases) EXPECT_FALSE(read_pnm_header(bytes)) << bytes;
}

TEST(PnmHeader, PlainFormHoldsExactlyTheDeclaredPixelsOrNothing) {
  const std::string rgb_3x4(36, 'x');
  const struct {
    std::string bytes;
    std::optional<std::string> plain;
  } cases[] = {
      {"P6\n3 4\n255\n" + rgb_3x4, "P6\n3 4\n255\n" + rgb_3x4},
      {"P6\n3 4\n255\n" + rgb_3x4 + "more", "P6\n3 4\n255\n" + rgb_3x4},
      {"P6\n3 4\n255\n" + rgb_3x4.substr(1), std::nullopt},
      {"P6\n3 4\n255\nabcdefghijklmnopqr", std::nullopt},
      {"P6 #a\n#b\n3 4\n255\r" + rgb_3x4, "P6\n3 4\n255\n" + rgb_3x4},
      // Two bytes a sample above 255.
      {"P5\n2 2\n256\n12345678", "P5\n2 2\n256\n12345678"},
      {"P5\n2 2\n256\n1234567", std::nullopt},
      {"P5\n2 2\n255\n1234", "P5\n2 2\n255\n1234"},
      {"P6\n1 1\n65535\n12345", std::nullopt},
      // Each bitmap row starts on a whole byte: 9 wide takes 2 bytes a row.
      {"P4\n9 2\nabcd", "P4\n9 2\nabcd"},
      {"P4\n9 2\nabc", std::nullopt},
      {"PF\n1 1\n-1\n123456789012", "PF\n1 1\n-1\n123456789012"},
      {"PF\n1 1\n-1\n12345678901", std::nullopt},
      {"Pf\n1 2\n1.0\n12345678", "PF\n1 2\n1.0\n123412341234567856785678"},
      {"Pf\n1 2\n1.0\n1234567", std::nullopt},
      // ASCII samples one space apart, comments passed over; bitmap digits may touch.
      {"P1\n3 2\n010\n1#c\n01", "P1\n3 2\n0 1 0 1 0 1 "},
      {"P1\n3 2\n01010", std::nullopt},
      {"P1\n3 2\n01 2 101", std::nullopt},
      {"P2\n2 2\n255\n1 2\n3 44 5", "P2\n2 2\n255\n1 2 3 44 "},
      {"P2\n2 2\n255\n1 2 3", std::nullopt},
      {"P3\n3 4\n255\n1 2 3\n", std::nullopt},
      {"P3\n1 1\n255\n1 2 x 3", std::nullopt},
      {"P3\n1 1\n255#c\n1#c\n2\n#d\n#e\n3", "P3\n1 1\n255\n1 2 3 "},
      {"P3\n1 1\n0255\n007 8 9", "P3\n1 1\n255\n007 8 9 "},
      // Sizes whose products overflow hold more than any data.
      {"P6\n99999999999999999999999 2\n255\nabc", std::nullopt},
      {"P4\n99999999999999999999999 2\nabc", std::nullopt},
      {"P3\n4294967296 4294967296\n255\n1 2 3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto header = read_pnm_header(c.bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(plain_pnm(*header, c.bytes), c.plain);
  }
}

TEST(PnmHeader, DecodedBytesPerPixel) {
  const struct {
    std::string bytes;
    std::uint64_t size;
  } cases[] = {
      {"P1\n1 1\n", 1},         {"P4\n1 1\n", 1},          {"P2\n1 1\n255\n", 1}, {"P5\n1 1\n256\n", 2},
      {"P3\n1 1\n255\n", 3},    {"P6\n1 1\n65535\n", 6},   {"PF\n1 1\n-1\n", 12}, {"Pf\n1 1\n-1\n", 12},
  };
  for (const auto& c : cases) {
    const auto header = read_pnm_header(c.bytes);
    ASSERT_TRUE(header) << c.bytes;
    EXPECT_EQ(header->decoded_bytes_per_pixel(), c.size) << c.bytes;
  }
}

}  // namespace
}  // namespace tarvelo
