/*
 * Checks the PNG decoding on the embedded icons, on broken input and on a tiny picture without
 * alpha. The broken cases are mostly made from one icon read from disk, by a relative path, so the
 * working directory matters. Together they reach the signature check, the closing-chunk check, the
 * decoder's own errors and the resource lookup.
 */
#include "shell/window_icon.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/app_context.h"

namespace tarvelo::shell {
namespace {

// A file that cannot be opened gives an empty vector, not an error; callers must check the size.
std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WindowIcon, TheEmbeddedIconsDecodeToRgbaOfTheirSize) {
  struct Case {
    const char* resource;
    int side;
  };
  for (const Case c : {Case{kWindowIconResource, 512}, Case{kDefaultIconResource, 32}}) {
    SCOPED_TRACE(c.resource);
    auto icon = decode_embedded_png(c.resource);
    // Stops here on failure, as the lines below dereference the result.
    ASSERT_TRUE(icon.has_value()) << icon.error();
    EXPECT_EQ(icon->width, c.side);
    EXPECT_EQ(icon->height, c.side);
    EXPECT_EQ(icon->pixels.size(), static_cast<size_t>(c.side) * c.side * 4);
  }
}

TEST(WindowIcon, BrokenPicturesAreErrorsNotPictures) {
  const auto png = read_file("manifest/icons/icon-32.png");
  // Also guards the arithmetic below: with fewer than 12 bytes, the unsigned `size() - 12` would
  // wrap round.
  ASSERT_GT(png.size(), 100u);
  std::vector<unsigned char> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  std::vector<unsigned char> corrupt = png;
  // The signature and the last 12 bytes stay intact, so both early checks pass and the decoder
  // itself has to refuse the data.
  for (size_t i = 40; i < corrupt.size() - 12; ++i) corrupt[i] ^= 0x5a;
  // The length is given because the text holds zero bytes; without it the string would end after 7
  // of its 14.
  const std::string gif("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
  struct Case {
    const char* label;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"another format", std::vector<unsigned char>(gif.begin(), gif.end())},
      {"signature only", std::vector<unsigned char>(png.begin(), png.begin() + 8)},
      {"truncated", truncated},
      {"corrupt data", corrupt},
      {"missing resource", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The label picks the call, so the empty bytes of "missing resource" are never decoded.
    auto decoded = std::string(c.label) == "missing resource" ? decode_embedded_png("/com/tarvelo/none.png")
                                                              : decode_png_rgba(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(decoded.has_value());
    if (!decoded) {
      EXPECT_FALSE(decoded.error().empty());
    }
  }
}

TEST(WindowIcon, APictureWithoutAlphaGetsAnOpaqueOne) {
  // A 2x1 RGB PNG (colour type 2): red, then blue.
  const unsigned char rgb_png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                   0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                                   0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                                   0x9c, 0x63, 0xf8, 0xcf, 0x00, 0x04, 0xff, 0x01, 0x07, 0x00, 0x01, 0xff, 0xe2, 0x23,
                                   0x9e, 0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  auto decoded = decode_png_rgba(rgb_png, sizeof rgb_png);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->width, 2);
  EXPECT_EQ(decoded->height, 1);
  // Two pixels of four bytes: each colour triple is followed by an added 255.
  EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

}  // namespace
}  // namespace tarvelo::shell
