/*
 * Checks the BMP reader on files put together in memory. A test fills in a BmpFile, bytes() lays
 * it out as a file, and decode() runs read_bmp_header and then decode_bmp on it. The result, a
 * grid of RGBA values or an error text, is compared with what the test expects. Many header kinds
 * share one small six-colour picture, so a difference points at the header or pixel format rather
 * than at the picture. The shrink tests take their expected values from the full-size decode, so
 * they rely on the tests that check that one against written-out colours.
 */
#include "pictures/bmp_reader.h"
#include "pictures/picture_test_support.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

using picture_tests::box_means;
using picture_tests::le16;
using picture_tests::le32;

using Rgba = std::array<int, 4>;
using Picture = std::vector<std::vector<Rgba>>;  // rows top to bottom

// Also the alpha that decoded() gives to pixels of a 3-band picture, so that pictures with and
// without alpha compare in one format.
constexpr int kOpaque = 255;

// A BMP file built field by field, so that a test can set any of them to what it is about.
struct BmpFile {
  // Chooses the layout in bytes(): 12 gives 16-bit sizes and 3-byte palette entries, and any other
  // value gives the 40-byte layout cut or filled with zeros to this length.
  std::uint32_t header_size = 40;
  // Signed, so that a test can declare a negative width and see it refused.
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: top-down
  std::uint32_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t planes = 1;
  std::vector<Rgba> palette;
  // Independent of how many entries are written, so a test can declare 0 or 257 beside a palette
  // of six. The 12-byte header has no field for it, so there it has no effect.
  std::optional<std::uint32_t> colours_used;  // the palette's size when not set
  // Inside headers of 52 bytes and more; after a 40-byte one, as many as there are.
  std::vector<std::uint32_t> masks;
  std::string pixels;
  // Beyond the palette's end, bytes() fills the gap with zeros. Before it, only the declared
  // number changes and the pixels stay right after the palette, which is how the offset inside the
  // header is tested.
  std::optional<std::uint32_t> offset;  // right after the palette when not set

  // Builds the information header, the bit fields, the palette and any gap in one string, and the
  // 14-byte file header last, because its size and offset fields depend on the length of all the
  // rest.
  std::string bytes() const {
    std::string info;
    if (header_size == 12) {
      info = le32(12) + le16(static_cast<std::uint32_t>(width)) + le16(static_cast<std::uint32_t>(height)) +
             le16(planes) + le16(bits);
    } else {
      // These fields come to exactly 40 bytes, so the resize below leaves a 40-byte header as it
      // is.
      info = le32(header_size) + le32(static_cast<std::uint32_t>(width)) + le32(static_cast<std::uint32_t>(height)) +
             le16(planes) + le16(bits) + le32(compression) + le32(static_cast<std::uint32_t>(pixels.size())) +
             le32(2835) + le32(2835) + le32(colours_used.value_or(static_cast<std::uint32_t>(palette.size()))) +
             le32(0);
      std::string fields;
      for (const std::uint32_t mask : masks) fields += le32(mask);
      // Longer headers hold the bit fields within their own length, from byte 40 on, so they must
      // be added before the resize. For a 40-byte header they wait until after it, or the resize
      // would cut them off.
      if (header_size > 40) {
        info += fields;
        fields.clear();
      }
      // Works both ways. A 16-byte header ends after the bit count and loses the compression and
      // all that follows, while a 124-byte one gets zeros for the fields not set here.
      info.resize(header_size, '\0');
      info += fields;
    }
    // Entries are stored blue, green, red, and the alpha of the Rgba is not written. The fourth
    // byte exists only outside the 12-byte header.
    for (const Rgba& c : palette) {
      info += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0])};
      if (header_size != 12) info += '\0';
    }
    // 14 is the length of the file header. With a 40-byte header and six colours the pixels start
    // at 14 + 40 + 24 = 78.
    const std::uint32_t start = offset.value_or(static_cast<std::uint32_t>(14 + info.size()));
    // The comparison also keeps start - 14 from wrapping round for an offset below 14, as both are
    // unsigned.
    if (start > 14 + info.size()) info.resize(start - 14, '\0');
    // The size is taken after the gap was filled, so it counts those bytes too.
    return "BM" + le32(static_cast<std::uint32_t>(14 + info.size() + pixels.size())) + le32(0) + le32(start) + info +
           pixels;
  }
};

// BMP rows take a multiple of 4 bytes: 3 bytes become 4, 4 stay 4 and 9 become 12.
std::string padded(std::string row) {
  row.resize((row.size() + 3) / 4 * 4, '\0');
  return row;
}

// Rows of palette indexes, top to bottom in `indexes`, written bottom-up (unless `top_down`).
std::string index_rows(int bits, const std::vector<std::vector<int>>& indexes, bool top_down = false) {
  std::string data;
  for (std::size_t r = 0; r < indexes.size(); ++r) {
    // The bottom row goes first unless top_down, so the caller can pass the same grid for both
    // orders and expect the same picture.
    const auto& row = indexes[top_down ? r : indexes.size() - 1 - r];
    // Rounds up to whole bytes before the padding to 4: three 4-bit indexes are 12 bits, so 2
    // bytes.
    std::string bytes((row.size() * static_cast<std::size_t>(bits) + 7) / 8, '\0');
    for (std::size_t x = 0; x < row.size(); ++x) {
      const std::size_t bit = x * static_cast<std::size_t>(bits);
      // The leftmost pixel takes the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by 0, so
      // indexes 0 1 2 become 0x01 0x20. An index must fit in `bits`, or it would spill into its
      // neighbour; none crosses a byte, as 1, 4 and 8 all divide 8.
      bytes[bit / 8] = static_cast<char>(bytes[bit / 8] | (row[x] << (8 - bits - bit % 8)));
    }
    data += padded(bytes);
  }
  return data;
}

// Rows of 16- or 32-bit values, or of 24-bit ones written BGR.
std::string value_rows(int bits, const std::vector<std::vector<std::uint32_t>>& values, bool top_down = false) {
  std::string data;
  for (std::size_t r = 0; r < values.size(); ++r) {
    std::string bytes;
    // For 24 bits the low three bytes of the little-endian value are blue, green, red: 0xff0000 is
    // written 00 00 ff.
    for (const std::uint32_t v : values[top_down ? r : values.size() - 1 - r])
      bytes += bits == 16 ? le16(v) : bits == 24 ? le32(v).substr(0, 3) : le32(v);
    data += padded(bytes);
  }
  return data;
}

// Walks the buffer `bands` bytes at a time with no gap between rows, top row first.
Picture decoded(const BmpPicture& p) {
  Picture picture(static_cast<std::size_t>(p.height), std::vector<Rgba>(static_cast<std::size_t>(p.width)));
  const std::uint8_t* at = p.pixels.get();
  for (auto& row : picture) {
    for (Rgba& pixel : row) {
      pixel = {at[0], at[1], at[2], p.bands == 4 ? at[3] : kOpaque};
      at += p.bands;
    }
  }
  return picture;
}

// The picture and its bands, or the error.
struct Decoded {
  // Set only when both the header and the pixels were read; otherwise `error` says why.
  std::optional<Picture> picture;
  // Kept apart because the picture itself cannot show it: a 3-band pixel and a 4-band one with
  // alpha 255 look the same after decoded().
  int bands = 0;
  std::string error;
};

// Takes the same two steps as a real caller, on the same bytes. An error from either ends up in
// the same field, so a test compares the text without saying which step refused the file.
Decoded decode(const std::string& bytes, int shrink = 1) {
  const auto header = read_bmp_header(bytes);
  if (!header) return {std::nullopt, 0, header.error()};
  const auto picture = decode_bmp(bytes, *header, shrink);
  if (!picture) return {std::nullopt, 0, picture.error()};
  // An upper bound and not an equality: plain 32 bits under a 40-byte header declares 4 bands, but
  // gives 3 when the fourth byte is 0 in every pixel.
  EXPECT_LE(picture->bands, header->decoded_bands());
  return {decoded(*picture), picture->bands, ""};
}

const Rgba kRed{255, 0, 0, kOpaque}, kGreen{0, 255, 0, kOpaque}, kBlue{0, 0, 255, kOpaque},
    kWhite{255, 255, 255, kOpaque}, kBlack{0, 0, 0, kOpaque}, kGrey{128, 128, 128, kOpaque};
// The order matters: red is entry 0, so it is also the colour expected wherever an RLE stream
// leaves pixels out or an index is past the palette.
const std::vector<Rgba> kPalette{kRed, kGreen, kBlue, kWhite, kBlack, kGrey};

// A 3x2 picture in the colours of kPalette: indexes 0 1 2 over 3 4 5 (1 bit: 0 1 1 over 1 0 0).
const std::vector<std::vector<int>> kIndexes{{0, 1, 2}, {3, 4, 5}};
// Written at 1 bit a pixel, the rows are 0x60 and 0x80, each padded to 4 bytes.
const std::vector<std::vector<int>> kBitIndexes{{0, 1, 1}, {1, 0, 0}};
const Picture kSixColours{{kRed, kGreen, kBlue}, {kWhite, kBlack, kGrey}};
const Picture kTwoColours{{kRed, kGreen, kGreen}, {kGreen, kRed, kRed}};

// The same colours as 24- and 32-bit values (0xRRGGBB).
const std::vector<std::vector<std::uint32_t>> kRgbValues{{0xff0000, 0x00ff00, 0x0000ff},
                                                         {0xffffff, 0x000000, 0x808080}};

// The sign of the height and the order of the rows change together, so the expected picture is the
// same either way. With a 12-byte header the caller must pass all 2^bits colours, as that header
// has no field for a smaller count.
BmpFile indexed(std::uint32_t header_size, int bits, std::vector<Rgba> palette, bool top_down = false) {
  BmpFile f;
  f.header_size = header_size;
  f.width = 3;
  f.height = top_down ? -2 : 2;
  f.bits = static_cast<std::uint32_t>(bits);
  f.palette = std::move(palette);
  f.pixels = index_rows(bits, bits == 1 ? kBitIndexes : kIndexes, top_down);
  return f;
}

// Takes the size from `values`, which needs at least one row, with all rows as long as the first.
BmpFile direct(std::uint32_t header_size, int bits, const std::vector<std::vector<std::uint32_t>>& values,
               std::uint32_t compression = 0, std::vector<std::uint32_t> masks = {}, bool top_down = false) {
  BmpFile f;
  f.header_size = header_size;
  f.width = static_cast<std::int32_t>(values.front().size());
  // The cast comes before the multiplication: size() is unsigned, and times -1 it would wrap round
  // instead of going negative.
  f.height = static_cast<std::int32_t>(values.size()) * (top_down ? -1 : 1);
  f.bits = static_cast<std::uint32_t>(bits);
  f.compression = compression;
  f.masks = std::move(masks);
  f.pixels = value_rows(bits, values, top_down);
  return f;
}

// 0xRRGGBB as 5-5-5 or 5-6-5.
std::uint32_t as555(std::uint32_t rgb) {
  // Keeps the top 5 bits of each colour: 0x808080 gives 16, 16, 16, packed as 0x4210.
  return ((rgb >> 19) & 31) << 10 | ((rgb >> 11) & 31) << 5 | ((rgb >> 3) & 31);
}
// Green keeps 6 bits here, so 0x808080 gives 16, 32, 16, packed as 0x8410.
std::uint32_t as565(std::uint32_t rgb) {
  return ((rgb >> 19) & 31) << 11 | ((rgb >> 10) & 63) << 5 | ((rgb >> 3) & 31);
}

// Works on a copy of kRgbValues, so one set of colours serves the 16-bit formats as well.
std::vector<std::vector<std::uint32_t>> converted(std::uint32_t (*convert)(std::uint32_t)) {
  auto values = kRgbValues;
  for (auto& row : values)
    for (auto& v : row) v = convert(v);
  return values;
}

// 0x808080 in 5 bits a colour is 16 of 31, which reads back as 132 (bits repeated), in 6 bits 32 of 63: 130.
const Picture kSixColours555{{kRed, kGreen, kBlue}, {kWhite, kBlack, {132, 132, 132, kOpaque}}};
// Fields that are full or empty read back as exactly 255 and 0, so only the grey differs from
// kSixColours.
const Picture kSixColours565{{kRed, kGreen, kBlue}, {kWhite, kBlack, {132, 130, 132, kOpaque}}};

TEST(BmpReader, ReadsEveryHeaderKindAndBitDepth) {
  // The palettes for the 12-byte header are filled up to 16 and 256 entries. The black ones added
  // are beyond index 5, so no pixel uses them.
  std::vector<Rgba> sixteen = kPalette;
  sixteen.resize(16, kBlack);
  std::vector<Rgba> full = kPalette;
  full.resize(256, kBlack);
  // The same places the colours have in plain 32 bits, so kRgbValues can be used unchanged with
  // these fields.
  const std::vector<std::uint32_t> bgrx{0x00ff0000, 0x0000ff00, 0x000000ff};
  const struct {
    const char* name;
    BmpFile file;
    const Picture& expected;
  } cases[] = {
      // OS/2 1.x: 16-bit sizes, 3-byte palette entries, always 2^bits of them.
      {"core 1 bit", indexed(12, 1, {kRed, kGreen}), kTwoColours},
      {"core 4 bits", indexed(12, 4, sixteen), kSixColours},
      {"core 8 bits", indexed(12, 8, full), kSixColours},
      {"core 24 bits", direct(12, 24, kRgbValues), kSixColours},
      // OS/2 2.x: as long as it likes, up to 64 bytes, the fields it leaves out 0.
      {"OS/2 16 bytes 24 bits", direct(16, 24, kRgbValues), kSixColours},
      {"OS/2 64 bytes 8 bits", indexed(64, 8, kPalette), kSixColours},
      {"OS/2 64 bytes 32 bits", direct(64, 32, kRgbValues), kSixColours},
      {"info 1 bit", indexed(40, 1, {kRed, kGreen}), kTwoColours},
      {"info 4 bits", indexed(40, 4, kPalette), kSixColours},
      {"info 8 bits", indexed(40, 8, kPalette), kSixColours},
      {"info 8 bits top-down", indexed(40, 8, kPalette, true), kSixColours},
      {"info 16 bits", direct(40, 16, converted(as555)), kSixColours555},
      {"info 24 bits", direct(40, 24, kRgbValues), kSixColours},
      {"info 24 bits top-down", direct(40, 24, kRgbValues, 0, {}, true), kSixColours},
      {"info 32 bits", direct(40, 32, kRgbValues), kSixColours},
      {"info 16 bits 5-6-5", direct(40, 16, converted(as565), 3, {0xf800, 0x07e0, 0x001f}), kSixColours565},
      {"info 32 bits fields", direct(40, 32, kRgbValues, 3, bgrx), kSixColours},
      {"V2 5-6-5", direct(52, 16, converted(as565), 3, {0xf800, 0x07e0, 0x001f}), kSixColours565},
      {"V3 8 bits", indexed(56, 8, kPalette), kSixColours},
      {"V4 32 bits fields", direct(108, 32, kRgbValues, 3, bgrx), kSixColours},
      {"V5 8 bits", indexed(124, 8, kPalette), kSixColours},
      {"V5 24 bits top-down", direct(124, 24, kRgbValues, 0, {}, true), kSixColours},
      // Plain 16 bits is 5-5-5 whatever the header's fields say.
      {"V5 16 bits plain", direct(124, 16, converted(as555), 0, {0xf800, 0x07e0, 0x001f}), kSixColours555},
      // Bit fields on 24 bits are not defined: read as plain 24 bits.
      {"info 24 bits fields", direct(40, 24, kRgbValues, 3, {0xff, 0xff00, 0xff0000}), kSixColours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.file.bytes());
    ASSERT_TRUE(d.picture) << d.error;
    // Holds for the plain 32-bit file with a 40-byte header too: the top byte of every value in
    // kRgbValues is 0, so that picture counts as opaque and loses its alpha band.
    EXPECT_EQ(d.bands, 3);
    EXPECT_EQ(*d.picture, c.expected);
  }
}

// The header only declares how many entries there are, so these cases cover a count smaller than
// the indexes used, no count at all, and pixels that do not follow the palette directly.
TEST(BmpReader, ReadsPaletteSizesAndIndexesPastThePalette) {
  BmpFile short_palette = indexed(40, 4, {kRed, kGreen, kBlue});  // indexes 3, 4 and 5 are past it
  BmpFile declared = indexed(40, 8, kPalette);
  declared.colours_used = 0;  // 256 entries, the rest in what follows
  // 256 entries of 4 bytes from byte 54 reach byte 1078, but the file would otherwise end at byte
  // 86 and be refused for a truncated palette. The palette then runs over the pixel data, which is
  // harmless here because entries 0 to 5 are the real ones.
  declared.pixels += std::string(1024, '\0');
  BmpFile gap = indexed(40, 8, kPalette);
  // Ten bytes past the palette's end at 78; bytes() fills them with zeros.
  gap.offset = 14 + 40 + 6 * 4 + 10;
  const struct {
    const char* name;
    BmpFile file;
    Picture expected;
  } cases[] = {
      {"indexes past the palette read entry 0", short_palette, {{kRed, kGreen, kBlue}, {kRed, kRed, kRed}}},
      {"no count: 2^bits entries", declared, kSixColours},
      {"pixels after a gap", gap, kSixColours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.file.bytes());
    ASSERT_TRUE(d.picture) << d.error;
    EXPECT_EQ(*d.picture, c.expected);
  }
}

// A narrow field repeats its bits until it has 8: 1 in 5 bits is 00001000, or 8, and 1 in 6 bits
// is 00000100, or 4. A wide one is shifted down: 3 in 10 bits gives 0. A mask with gaps counts
// from its lowest to its highest bit, so 0x0005 is 3 bits wide, and the value 5 repeats as
// 10110110, or 182.
TEST(BmpReader, ScalesBitFieldsOfAnyWidthToEightBits) {
  const struct {
    const char* name;
    int bits;
    std::vector<std::uint32_t> masks;
    std::uint32_t compression;
    std::uint32_t header_size;
    // One row of pixels; each value belongs to the colour at the same place in `expected`.
    std::vector<std::uint32_t> values;
    std::vector<Rgba> expected;
  } cases[] = {
      // Narrow fields repeat their bits, so the largest value is 255.
      {"5-6-5",
       16,
       {0xf800, 0x07e0, 0x001f},
       3,
       40,
       {0xffff, 0x0000, 0x8410, 0x0821},
       {{255, 255, 255, 255}, {0, 0, 0, 255}, {132, 130, 132, 255}, {8, 4, 8, 255}}},
      {"4-4-4",
       16,
       {0x0f00, 0x00f0, 0x000f},
       3,
       40,
       {0x0fff, 0x0f00, 0x0018, 0xf000},
       {{255, 255, 255, 255}, {255, 0, 0, 255}, {0, 17, 136, 255}, {0, 0, 0, 255}}},
      {"1-5-5-5 alpha",
       16,
       {0x7c00, 0x03e0, 0x001f, 0x8000},
       3,
       56,
       {0xffff, 0x7fff, 0x8000, 0xfc00},
       {{255, 255, 255, 255}, {255, 255, 255, 0}, {0, 0, 0, 255}, {255, 0, 0, 255}}},
      {"4-4-4-4 alpha",
       16,
       {0x0f00, 0x00f0, 0x000f, 0xf000},
       3,
       124,
       {0xf0f0, 0x8fff, 0x0000, 0x1234},
       {{0, 255, 0, 255}, {255, 255, 255, 136}, {0, 0, 0, 0}, {34, 51, 68, 17}}},
      // Wide fields keep their top 8 bits.
      {"10-10-10",
       32,
       {0x3ff00000, 0x000ffc00, 0x000003ff},
       3,
       40,
       {0x3fffffff, 0x00000003, 0x20080200, 0x3ff01200},
       {{255, 255, 255, 255}, {0, 0, 0, 255}, {128, 128, 128, 255}, {255, 1, 128, 255}}},
      {"16-bit red",
       32,
       {0xffff0000, 0x0000ff00, 0x000000ff},
       3,
       40,
       {0xffff0000, 0x00ff0000, 0x01000000, 0x0000abcd},
       {{255, 0, 0, 255}, {0, 0, 0, 255}, {1, 0, 0, 255}, {0, 171, 205, 255}}},
      // A field with gaps is read over its whole span; one that is 0 gives 0.
      {"gaps and nothing",
       16,
       {0x0005, 0x0000, 0x0f00},
       3,
       40,
       {0x0f05, 0x0004},
       {{182, 0, 255, 255}, {146, 0, 0, 255}}},
      {"alpha bit fields",
       32,
       {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000},
       6,
       40,
       {0x80102030, 0x00ffffff},
       {{16, 32, 48, 128}, {255, 255, 255, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whether the masks land inside the header or after it follows from header_size in bytes(), so
    // the same call covers the 40-byte header and the longer ones.
    const Decoded d = decode(direct(c.header_size, c.bits, {c.values}, c.compression, c.masks).bytes());
    ASSERT_TRUE(d.picture) << d.error;
    EXPECT_EQ(d.picture->front(), c.expected);
  }
}

// The old loader's rules, kept: only the plain 32 bits of the 40-byte header and alpha bit
// fields give alpha, and only the former is opaque when its alpha is 0 throughout.
TEST(BmpReader, TakesAlphaWhereThePicturesHaveAlwaysHadIt) {
  // Alpha 128, 0 and 255. One value that is not 0 is enough for the fourth byte to count as alpha,
  // so the green pixel with 0 stays transparent.
  const std::vector<std::uint32_t> mixed{0x80ff0000, 0x0000ff00, 0xff0000ff};
  const std::vector<std::uint32_t> zero{0x00ff0000, 0x0000ff00, 0x000000ff};
  // The first three are colour fields, the last is alpha. Under plain compression they are in the
  // header but must not give alpha.
  const std::vector<std::uint32_t> argb{0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
  const std::vector<Rgba> with_alpha{{255, 0, 0, 128}, {0, 255, 0, 0}, {0, 0, 255, 255}};
  const std::vector<Rgba> opaque{kRed, kGreen, kBlue};
  // The colours are expected to survive an alpha of 0: at full size they are returned as stored
  // and not cleared to black.
  const std::vector<Rgba> transparent{{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}};
  const struct {
    const char* name;
    BmpFile file;
    int bands;
    std::vector<Rgba> expected;
  } cases[] = {
      {"plain 32 bits", direct(40, 32, {mixed}), 4, with_alpha},
      {"plain 32 bits, alpha 0 throughout", direct(40, 32, {zero}), 3, opaque},
      {"plain 32 bits under V4", direct(108, 32, {mixed}, 0, argb), 3, opaque},
      {"plain 32 bits under V5", direct(124, 32, {mixed}, 0, argb), 3, opaque},
      {"plain 32 bits under OS/2 2.x", direct(64, 32, {mixed}), 3, opaque},
      {"fields without alpha", direct(40, 32, {mixed}, 3, {argb.begin(), argb.begin() + 3}), 3, opaque},
      {"V5 fields with alpha", direct(124, 32, {mixed}, 3, argb), 4, with_alpha},
      {"V3 fields with alpha", direct(56, 32, {mixed}, 3, argb), 4, with_alpha},
      {"V5 fields with alpha 0 throughout", direct(124, 32, {zero}, 3, argb), 4, transparent},
      {"V5 fields with no alpha field", direct(124, 32, {mixed}, 3, {0xff0000, 0xff00, 0xff, 0}), 3, opaque},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.file.bytes());
    ASSERT_TRUE(d.picture) << d.error;
    // Needed beside the pixel comparison, which cannot tell a missing alpha band from one that is
    // 255 everywhere.
    EXPECT_EQ(d.bands, c.bands);
    EXPECT_EQ(d.picture->front(), c.expected);
  }
}

// RLE pictures 6x3 (RLE4: 7x3), palette of kPalette; rows of indexes top to bottom, bottom
// row first in the stream. What a stream leaves out is entry 0 (red, R below).
TEST(BmpReader, ReadsRunLengthStreams) {
  // Takes ints because values such as 200 and 255 may not fit a signed char in a braced list, and
  // builds the string byte by byte so that zeros are kept.
  const auto bytes = [](std::initializer_list<int> values) {
    std::string s;
    for (const int v : values) s += static_cast<char>(v);
    return s;
  };
  const struct {
    const char* name;
    std::uint32_t compression;
    // In rows of 6, a run of 14 fills rows 0 and 1 and two pixels of row 2. The line began in row
    // 0, so its end goes to row 1, and the next pixel overwrites the first one there. A delta
    // counts from the same line start: after a run of 8, a delta of 1 to the right lands 9 pixels
    // on, in row 1 at column 3.
    std::string stream;
    std::vector<std::vector<int>> expected;
  } cases[] = {
      {"runs and ends of line",
       1,
       bytes({6, 1, 0, 0, 3, 2, 3, 3, 0, 0, 6, 5, 0, 1}),
       {{5, 5, 5, 5, 5, 5}, {2, 2, 2, 3, 3, 3}, {1, 1, 1, 1, 1, 1}}},
      {"delta leaves pixels out",
       1,
       bytes({1, 1, 0, 2, 2, 1, 1, 2, 0, 1}),
       {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 2, 0, 0}, {1, 0, 0, 0, 0, 0}}},
      {"absolute runs, odd one padded",
       1,
       bytes({0, 3, 1, 2, 3, 0, 0, 4, 4, 5, 4, 5, 0, 0, 1, 3, 0, 1}),
       {{0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 4}}},
      {"end of picture early",
       1,
       bytes({2, 1, 0, 1, 5, 5}),
       {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}}},
      {"data ends early",
       1,
       bytes({2, 1, 0, 0, 0, 5, 3, 3}),
       {{0, 0, 0, 0, 0, 0}, {3, 3, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}}},
      {"data ends in a delta", 1, bytes({2, 1, 0, 2, 1}), {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}}},
      {"delta past the top",
       1,
       bytes({2, 1, 0, 2, 0, 7, 3, 3, 0, 1}),
       {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}}},
      {"no end of picture",
       1,
       bytes({6, 1, 0, 0, 6, 2, 0, 0, 6, 3}),
       {{3, 3, 3, 3, 3, 3}, {2, 2, 2, 2, 2, 2}, {1, 1, 1, 1, 1, 1}}},
      // Runs go on into the next row, and an end of line goes to the start of the row after
      // the line's own, even when that is behind.
      {"run into the next row",
       1,
       bytes({8, 1, 2, 2, 0, 1}),
       {{0, 0, 0, 0, 0, 0}, {1, 1, 2, 2, 0, 0}, {1, 1, 1, 1, 1, 1}}},
      {"end of line goes back",
       1,
       bytes({14, 1, 0, 0, 1, 2, 0, 1}),
       {{1, 1, 0, 0, 0, 0}, {2, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}}},
      {"delta counts from the line's start",
       1,
       bytes({8, 1, 0, 2, 1, 0, 1, 3, 0, 1}),
       {{0, 0, 0, 0, 0, 0}, {1, 1, 0, 3, 0, 0}, {1, 1, 1, 1, 1, 1}}},
      {"run past the picture's end",
       1,
       bytes({255, 4, 0, 1}),
       {{4, 4, 4, 4, 4, 4}, {4, 4, 4, 4, 4, 4}, {4, 4, 4, 4, 4, 4}}},
      {"absolute run cut by the data's end",
       1,
       bytes({0, 5, 1, 2}),
       {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0}}},
      {"index past the palette",
       1,
       bytes({2, 200, 1, 3, 0, 1}),
       {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 0}}},
      // RLE4: runs alternate the two nibbles; absolute runs are padded to 2 bytes.
      {"RLE4 runs",
       2,
       bytes({5, 0x12, 0, 0, 7, 0x33, 0, 1}),
       {{0, 0, 0, 0, 0, 0, 0}, {3, 3, 3, 3, 3, 3, 3}, {1, 2, 1, 2, 1, 0, 0}}},
      {"RLE4 absolute runs",
       2,
       bytes({0, 3, 0x34, 0x50, 2, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 1, 0x40, 0, 1}),
       {{0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 4, 0}, {3, 4, 5, 1, 2, 0, 0}}},
      {"RLE4 absolute run of 6",
       2,
       bytes({0, 6, 0x12, 0x34, 0x51, 0, 1, 0x33, 0, 1}),
       {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 1, 3}}},
      {"RLE4 run into the next row",
       2,
       bytes({9, 0x12, 0, 1}),
       {{0, 0, 0, 0, 0, 0, 0}, {2, 1, 0, 0, 0, 0, 0}, {1, 2, 1, 2, 1, 2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpFile f;
    // 6 for RLE8 and 7 for RLE4. The odd width makes a row of RLE4 end in the middle of a byte's
    // two nibbles.
    f.width = static_cast<std::int32_t>(c.expected.front().size());
    f.height = 3;
    // The depth must match the compression, or the header is refused before the stream is read.
    f.bits = c.compression == 1 ? 8 : 4;
    f.compression = c.compression;
    f.palette = kPalette;
    // The stream goes in without row padding: RLE rows end with an end of line and not on a 4-byte
    // boundary.
    f.pixels = c.stream;
    const Decoded d = decode(f.bytes());
    ASSERT_TRUE(d.picture) << d.error;
    Picture expected;
    for (const auto& row : c.expected) {
      expected.emplace_back();
      // Expected rows hold palette indexes, so a stream index past the palette, such as 200, has
      // to be written as 0 here.
      for (const int i : row) expected.back().push_back(kPalette[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(*d.picture, expected);
  }
}

// An RLE stream is read bottom-up even under a negative height, as the old loader read it.
TEST(BmpReader, ReadsRunLengthUnderANegativeHeightBottomUp) {
  BmpFile f;
  f.width = 2;
  f.height = -2;
  f.bits = 8;
  f.compression = 1;
  f.palette = kPalette;
  // The length is given because the stream contains zero bytes, at which a plain literal would
  // end. It is two pixels of index 1, an end of line, two of index 2 and the end, so green must
  // come out at the bottom.
  f.pixels = std::string("\x02\x01\x00\x00\x02\x02\x00\x01", 8);
  const Decoded d = decode(f.bytes());
  ASSERT_TRUE(d.picture) << d.error;
  EXPECT_EQ(*d.picture, (Picture{{kBlue, kBlue}, {kGreen, kGreen}}));
}

// Rows a run spilled into are held, a few MiB of them, for an end of line that comes back to
// them; rows before those are handed on, and what is aimed at them is dropped. Rows of 2 MiB
// keep two rows held.
TEST(BmpReader, HoldsTheRowsAnEndOfLineCanComeBackTo) {
  // 2097152 pixels, one byte each as indexes, so two rows fill the 4 MiB of rows that are held.
  constexpr int kWidth = 1 << 21;
  // A run has a one-byte count, so a row becomes 8224 runs of 255 and one of 32. No end of line is
  // put between them, which is what lets the first call cover four rows in a single line.
  const auto run_of = [](std::size_t pixels, char index) {
    std::string s;
    for (; pixels > 0; pixels -= std::min<std::size_t>(pixels, 255))
      s += {static_cast<char>(std::min<std::size_t>(pixels, 255)), index};
    return s;
  };
  const std::string eol("\0\0", 2);
  BmpFile f;
  f.width = kWidth;
  // One row more than the stream reaches: the top row is left out and must come out as entry 0.
  f.height = 5;
  f.bits = 8;
  f.compression = 1;
  f.palette = kPalette;
  // Rows 0 to 3 (from the bottom) in index 1, in one line; its end goes back to row 1, which
  // is no longer held: index 2 there is dropped. The next end of line goes to row 2, held.
  f.pixels =
      run_of(4 * std::size_t{kWidth}, 1) + eol + run_of(kWidth, 2) + eol + run_of(kWidth, 3) + std::string("\0\1", 2);
  const std::string bytes = f.bytes();
  const auto header = read_bmp_header(bytes);
  ASSERT_TRUE(header) << header.error();
  const auto picture = decode_bmp(bytes, *header, 1);
  ASSERT_TRUE(picture) << picture.error();
  // The pixel positions below are worked out with 3 bytes a pixel, so this must hold before they
  // are read.
  ASSERT_EQ(picture->bands, 3);
  // Each row in one colour, top to bottom.
  const std::vector<Rgba> expected{kRed, kGreen, kWhite, kGreen, kGreen};
  for (std::size_t y = 0; y < expected.size(); ++y) {
    // Only the two ends of each row are looked at, straight in the buffer. Turning all 10 million
    // pixels into a Picture of four ints each would take some 160 MiB.
    for (const std::size_t x : {std::size_t{0}, std::size_t{kWidth} - 1}) {
      const std::uint8_t* p = picture->pixels.get() + (y * kWidth + x) * 3;
      EXPECT_EQ((Rgba{p[0], p[1], p[2], kOpaque}), expected[y]) << "row " << y << ", column " << x;
    }
  }
}

TEST(BmpReader, ShrinksByTheMeanOfEachBox) {
  // 7x5: boxes of 3 leave a last column of 1 and a last row of 2.
  std::vector<std::vector<int>> indexes(5);
  std::vector<std::vector<std::uint32_t>> values(5);
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 7; ++x) {
      indexes[y].push_back(static_cast<int>((x * 7 + y * 3) % 6));
      // Each part fits in a byte, the largest being 240, 240 and 230 for the colours, so none
      // spills into the next. Alpha is 0 in the first pixel but not in the others, so the picture
      // keeps its alpha band and has boxes of mixed weight.
      values[y].push_back(((x * 37 + y * 91) % 256) << 24 | (x * 40) << 16 | (y * 60) << 8 | ((x + y) * 23));
    }
  }
  BmpFile rle;
  rle.width = 7;
  rle.height = 5;
  rle.bits = 8;
  rle.compression = 1;
  rle.palette = kPalette;
  // Mixes a run, an absolute run and a delta, and leaves the upper rows out, so pixels that no run
  // writes have to count in the means as well.
  rle.pixels = std::string("\x07\x01\x00\x00\x00\x04\x02\x03\x04\x05\x03\x05\x00\x02\x02\x01\x02\x00\x00\x01", 20);
  BmpFile bottom_up = indexed(40, 8, kPalette);
  // indexed() makes a 3x2 picture, so the size and the pixels are replaced together; they must
  // agree, or the data would be too short.
  bottom_up.width = 7;
  bottom_up.height = 5;
  bottom_up.pixels = index_rows(8, indexes);
  BmpFile top_down = bottom_up;
  top_down.height = -5;
  top_down.pixels = index_rows(8, indexes, true);
  const struct {
    const char* name;
    BmpFile file;
  } cases[] = {
      {"bottom-up", bottom_up},
      {"top-down", top_down},
      {"RLE", rle},
      {"alpha", direct(40, 32, values)},
      {"alpha top-down", direct(40, 32, values, 0, {}, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.file.bytes();
    const Decoded full = decode(bytes);
    ASSERT_TRUE(full.picture) << full.error;
    // The results are 4x3, 3x2, 1x1 and 1x1. At 7 the box is just as wide as the picture and at 9
    // it is larger than both sides, so a single box cut by the edges covers it all.
    for (const int shrink : {2, 3, 7, 9}) {
      const Decoded reduced = decode(bytes, shrink);
      ASSERT_TRUE(reduced.picture) << reduced.error;
      // Whether a picture has alpha must not depend on the shrink, although the fourth bytes are
      // only seen while the rows are being summed.
      EXPECT_EQ(reduced.bands, full.bands);
      EXPECT_EQ(*reduced.picture, box_means(*full.picture, shrink)) << "shrink " << shrink;
    }
  }
}

TEST(BmpReader, WeighsColoursByAlpha) {
  // Opaque red beside transparent green: red at half alpha, not a half-transparent brown.
  const Decoded d = decode(direct(40, 32, {{0xffff0000, 0x0000ff00}}).bytes(), 2);
  ASSERT_TRUE(d.picture) << d.error;
  // Alpha is the plain mean, 127.5 rounded to 128. Red is weighted by alpha, (255 x 255 + 0 x 0) /
  // 255 = 255, and green has weight 0; an unweighted mean would give 128, 128, 0.
  EXPECT_EQ(*d.picture, (Picture{{{255, 0, 0, 128}}}));
}

TEST(BmpReader, RefusesBadHeadersAndTruncatedData) {
  // Starts from a file that reads well and changes only what the case is about, so the error must
  // come from that change.
  const auto with = [](auto change) {
    BmpFile f = indexed(40, 8, kPalette);
    change(f);
    return f.bytes();
  };
  // 86 bytes: 14 and 40 of headers, 24 of palette and two rows of 3 pixels padded to 4. The cut
  // cases count from these parts: 8 off the end leaves no pixels, 6 leaves half a row and 1 takes
  // only padding.
  const std::string good = indexed(40, 8, kPalette).bytes();
  // An RLE stream that ends early is accepted, but one with no bytes at all is refused as
  // truncated.
  const std::string rle = with([](BmpFile& f) {
    f.compression = 1;
    f.pixels.clear();
  });
  const struct {
    const char* name;
    std::string bytes;
    // Compared in full, as the text is all that tells one refusal from another. It can depend on
    // the header: compression 4 is named as JPEG under 40 bytes but not under 64.
    std::string error;
  } cases[] = {
      {"empty", "", "not a BMP file"},
      {"not a BMP", "BA" + good.substr(2), "not a BMP file"},
      {"file header cut", good.substr(0, 17), "BMP header is truncated"},
      {"information header cut", good.substr(0, 14 + 39), "BMP header is truncated"},
      {"fields after the header cut", direct(40, 16, {{0}}, 3, {0xf800, 0x07e0}).bytes().substr(0, 14 + 40 + 8),
       "BMP header is truncated"},
      {"header size 8", with([](BmpFile& f) { f.header_size = 8; }), "unsupported BMP header size 8"},
      {"header size 200", with([](BmpFile& f) { f.header_size = 200; }), "unsupported BMP header size 200"},
      {"width 0", with([](BmpFile& f) { f.width = 0; }), "BMP picture has no pixels"},
      {"height 0", with([](BmpFile& f) { f.height = 0; }), "BMP picture has no pixels"},
      {"negative width", with([](BmpFile& f) { f.width = -3; }), "invalid BMP width -3"},
      {"2 planes", with([](BmpFile& f) { f.planes = 2; }), "BMP planes must be 1, not 2"},
      {"2 bits", with([](BmpFile& f) { f.bits = 2; }), "unsupported BMP bit depth 2"},
      {"64 bits", with([](BmpFile& f) { f.bits = 64; }), "unsupported BMP bit depth 64"},
      {"JPEG inside", with([](BmpFile& f) { f.compression = 4; }), "unsupported BMP compression 4 (JPEG)"},
      {"PNG inside", with([](BmpFile& f) { f.compression = 5; }), "unsupported BMP compression 5 (PNG)"},
      // As such files are written: no bits a pixel, the compression says why.
      {"JPEG inside, 0 bits", with([](BmpFile& f) { f.bits = 0, f.compression = 4; }),
       "unsupported BMP compression 4 (JPEG)"},
      {"PNG inside, 0 bits, V5 header", with([](BmpFile& f) { f.header_size = 124, f.bits = 0, f.compression = 5; }),
       "unsupported BMP compression 5 (PNG)"},
      {"CMYK", with([](BmpFile& f) { f.compression = 11; }), "unsupported BMP compression 11"},
      {"OS/2 Huffman", with([](BmpFile& f) { f.header_size = 64, f.bits = 1, f.compression = 3; }),
       "unsupported BMP compression 3"},
      {"OS/2 RLE24", with([](BmpFile& f) { f.header_size = 64, f.bits = 24, f.compression = 4; }),
       "unsupported BMP compression 4"},
      {"RLE8 on 4 bits", with([](BmpFile& f) { f.bits = 4, f.compression = 1; }),
       "BMP compression 1 cannot have 4 bits a pixel"},
      {"RLE4 on 8 bits", with([](BmpFile& f) { f.compression = 2; }), "BMP compression 2 cannot have 8 bits a pixel"},
      {"bit fields on 8 bits", with([](BmpFile& f) { f.compression = 3; }),
       "BMP compression 3 cannot have 8 bits a pixel"},
      {"palette too large", with([](BmpFile& f) { f.colours_used = 257; }),
       "BMP palette of 257 colours is too large for 8 bits a pixel"},
      {"offset inside the header", with([](BmpFile& f) { f.offset = 14 + 39; }),
       "BMP pixel data offset 53 is inside the header"},
      // Checked when decoding, after the caller's checks of the size.
      {"palette cut", good.substr(0, 14 + 40 + 5), "BMP palette is truncated"},
      {"core palette is 2^bits", indexed(12, 8, kPalette).bytes(), "BMP palette is truncated"},
      {"no pixel data", good.substr(0, good.size() - 8), "BMP pixel data is truncated"},
      {"last row's padding cut", good.substr(0, good.size() - 1), "BMP pixel data is truncated"},
      {"half a row", good.substr(0, good.size() - 6), "BMP pixel data is truncated"},
      {"offset past the end", with([](BmpFile& f) {
         // bytes() fills the file with zeros up to the offset, so with no pixels the file ends
         // just where its pixel data should begin.
         f.offset = 1000;
         f.pixels.clear();
       }),
       "BMP pixel data is truncated"},
      {"no RLE data", rle, "BMP pixel data is truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // decode() leaves the error empty on success, so a file that is wrongly accepted fails here
    // too.
    EXPECT_EQ(decode(c.bytes).error, c.error);
  }
}

TEST(BmpReader, RefusesAShrinkBelowOne) {
  // The file itself is valid, so only the shrink of 0 can be the reason for the refusal.
  const std::string bytes = indexed(40, 8, kPalette).bytes();
  const auto header = read_bmp_header(bytes);
  ASSERT_TRUE(header);
  EXPECT_FALSE(decode_bmp(bytes, *header, 0));
}

TEST(BmpReader, HeaderTellsTheSizeAndBandsBeforeAnyPixelIsRead) {
  // 10000 x 10000 declared, no pixel data at all.
  BmpFile f;
  f.width = 10000;
  f.height = -10000;
  f.bits = 32;
  // Right after the two headers, as there is no palette. The header is accepted although nothing
  // follows it, since missing pixel data is left for decode_bmp to report.
  f.offset = 54;
  const auto header = read_bmp_header(f.bytes());
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(header->width, 10000u);
  EXPECT_EQ(header->height, 10000u);
  EXPECT_TRUE(header->top_down);
  // The most there can be: whether the fourth bytes are all 0 is not known until the pixels are
  // read, so a caller working out memory has to count 4.
  EXPECT_EQ(header->decoded_bands(), 4);
  BmpFile huge;
  // The magnitude of this height, 2^31, does not fit a signed 32-bit integer, so the reader must
  // not negate it as one; it fits the unsigned field.
  huge.height = std::numeric_limits<std::int32_t>::min();
  huge.width = std::numeric_limits<std::int32_t>::max();
  const auto largest = read_bmp_header(huge.bytes());
  ASSERT_TRUE(largest) << largest.error();
  EXPECT_EQ(largest->height, 2147483648u);
  EXPECT_EQ(largest->width, 2147483647u);
}

}  // namespace
}  // namespace tarvelo
