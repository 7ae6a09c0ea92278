/*
 * Compares the PNG reader with libvips on the same bytes. Pictures are built from a fixed pattern
 * or noise, saved by the libvips writer and, for some cases, edited chunk by chunk with lengths
 * and CRCs rebuilt. ours() passes the result of read_png_header on to decode_interlaced_png, while
 * library() loads through libvips and converts to 8-bit sRGB; both end in a Decoded, so pixels and
 * errors can be set side by side. Shrunk results are compared with box_means, a slow sum over our
 * own full-size decode, so they rest on the full-size comparison holding. Each test calls
 * start_vips before it uses libvips.
 */
#include "commands/png_interlaced_reader.h"
#include "commands/picture_test_support.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>
#include <zlib.h>

namespace tarvelo {
namespace {

using picture_tests::blob_bytes;
using picture_tests::start_vips;

using vips::VError;
using vips::VImage;

// ---------------------------------------------------------------------------------------------
// Files: made by the image library's PNG writer, interlaced, then changed chunk by chunk.

constexpr std::size_t kSignature = 8;
// A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC. IHDR has 13 bytes of data, so it
// ends at 8 + 8 + 13 + 4 = 33, which is where the next chunk starts.
constexpr std::size_t kIhdrEnd = kSignature + 8 + 13 + 4;

// PNG integers are written most significant byte first: 100000 is 0x000186A0 and becomes the bytes
// 00 01 86 A0.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The inverse of be32. The bytes are read as unsigned, since a plain char of 0x80 or more could be
// negative and spoil the OR. Four bytes must exist at `at`; nothing here checks it.
std::uint32_t read_be32(const std::string& b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// `typed` is the chunk's type followed by its data. A PNG CRC covers those two and leaves out the
// length field, so changing the data means computing it again.
std::uint32_t crc_of(const std::string& typed) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size()));
}

// The smallest result is 12 bytes, for empty data: a length of 0, the type and the CRC of the type
// alone.
std::string chunk(const std::string& type, const std::string& data) {
  return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc_of(type + data));
}

// `bytes` with the byte at `at` changed.
std::string flipped(std::string bytes, std::size_t at) {
  // XOR with a value other than 0 is sure to change the byte. at() throws if the position lies
  // past the end, so a wrong offset in a case cannot pass unnoticed.
  bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x55);
  return bytes;
}

// Two bytes a value, high byte first, as tRNS stores its samples whatever the bit depth: 11
// becomes 00 0B. Bits above the lowest 16 are dropped.
std::string be16s(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s += {static_cast<char>(v >> 8), static_cast<char>(v)};
  return s;
}

// `png` with `extra` (whole chunks) right after IHDR, so before PLTE: only for types without one.
std::string after_ihdr(const std::string& png, const std::string& extra) {
  // Works because the writer puts IHDR first, which PNG requires, so the cut at byte 33 falls
  // between two chunks.
  return png.substr(0, kIhdrEnd) + extra + png.substr(kIhdrEnd);
}

// Where each chunk of `type` starts.
std::vector<std::size_t> chunks_of(const std::string& png, const std::string& type) {
  std::vector<std::size_t> found;
  // The step is the data length plus 12 for the length, type and CRC fields. Asking for 12
  // remaining bytes keeps the reads of length and type inside the string; an empty result means
  // that no chunk of the type was met.
  for (std::size_t at = kSignature; at + 12 <= png.size(); at += 12 + read_be32(png, at))
    if (png.compare(at + 4, 4, type) == 0) found.push_back(at);
  return found;
}

// The chunk at `at` with its data changed by `change`, the CRC written again (or not).
std::string changed_chunk(std::string png, std::size_t at, const std::function<void(std::string&)>& change,
                          bool fix_crc = true) {
  // The old length is kept apart because `change` may resize the data: the new length goes into
  // the chunk, but the old one still tells where the rest of the file starts.
  const std::size_t length = read_be32(png, at);
  std::string data = png.substr(at + 8, length);
  change(data);
  const std::string type = png.substr(at + 4, 4);
  // Without fix_crc the old CRC stays over the changed data, which makes a CRC error. With it the
  // chunk is well formed again, and the reader gets as far as the damaged contents.
  const std::string crc = fix_crc ? be32(crc_of(type + data)) : png.substr(at + 8 + length, 4);
  return png.substr(0, at) + be32(static_cast<std::uint32_t>(data.size())) + type + data + crc +
         png.substr(at + 12 + length);
}

// Samples that take many values, different in every band, alpha from 0 to the top included.
int sample(int x, int y, int band, bool sixteen) {
  // At the top left pixel the bands are 12345, 42356 and, after wrapping past 65536, 6831. The
  // tRNS helpers call this function for the same pixel, so a change to the formula carries over to
  // them.
  if (sixteen) return (x * 9973 + y * 7919 + band * 30011 + 12345) % 65536;
  // At the top left pixel the bands are 11, 64, 117 and 170. The factor 37 is odd, so values along
  // a row repeat only after 256 pixels.
  return (x * 37 + y * 91 + band * 53 + 11) % 256;
}

// Samples are laid out row by row with the bands of a pixel side by side, the order
// new_from_memory expects. Both depths are filled, and `sixteen` picks the one that is used.
VImage pattern(int width, int height, int bands, bool sixteen, VipsInterpretation interpretation) {
  std::vector<std::uint16_t> wide;
  std::vector<std::uint8_t> narrow;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int b = 0; b < bands; ++b) {
        wide.push_back(static_cast<std::uint16_t>(sample(x, y, b, true)));
        narrow.push_back(static_cast<std::uint8_t>(sample(x, y, b, false)));
      }
  // A copy in memory of its own: the vectors go.
  const VImage image =
      sixteen ? VImage::new_from_memory(wide.data(), wide.size() * 2, width, height, bands, VIPS_FORMAT_USHORT)
              : VImage::new_from_memory(narrow.data(), narrow.size(), width, height, bands, VIPS_FORMAT_UCHAR);
  // The interpretation tells the writer and the colour conversion whether the bands are grey or
  // RGB, and of which depth. It has to agree with `bands` and `sixteen`.
  return image.copy(VImage::option()->set("interpretation", interpretation)).copy_memory();
}

// What the writer is asked for. One or two bands mean grey, three or four colour; an even count
// has alpha last.
struct Kind {
  int bands;
  bool sixteen;
  int bit_depth;  // as written; 0: the image's own
  bool palette;
};

std::string interlaced_png(int width, int height, const Kind& k) {
  const bool grey = k.bands <= 2;
  const VipsInterpretation interpretation = grey ? (k.sixteen ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                                                 : (k.sixteen ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
  // The options object is handed over to pngsave_buffer, which deletes it after the call, so a new
  // one is made for each picture. set() changes it in place, which is why its result can be
  // ignored below.
  auto* options = VImage::option()->set("interlace", true)->set("compression", 1);
  if (k.bit_depth != 0) options->set("bitdepth", k.bit_depth);
  // Writing with a palette or a low bit depth may alter the colours, so tests compare two decodes
  // of the written file and not a decode with the pattern.
  if (k.palette) options->set("palette", true);
  return blob_bytes(pattern(width, height, k.bands, k.sixteen, interpretation).pngsave_buffer(options));
}

// ---------------------------------------------------------------------------------------------
// Decoding, ours and the image library's followed by the thumbnail pipeline's first steps
// (to sRGB, then to 8 bits), the pixels our reader's result replaces.

struct Pixels {
  int width = 0;
  int height = 0;
  int bands = 0;
  // Row by row, bands interleaved, width * height * bands values. They are held as int so that a
  // failed comparison prints numbers and not characters.
  std::vector<int> samples;

  bool operator==(const Pixels&) const = default;
};

// GoogleTest finds this function by its name and argument type and uses it to show both pictures
// when EXPECT_EQ fails.
void PrintTo(const Pixels& p, std::ostream* os) {
  *os << p.width << "x" << p.height << "x" << p.bands << " {";
  for (const int s : p.samples) *os << s << ",";
  *os << "}";
}

// Holds either pixels or an error text. When `pixels` is empty, `error` says why; on success it is
// the empty string.
struct Decoded {
  std::optional<Pixels> pixels;
  std::string error;
};

// Takes the two steps in the order a caller must: the header first, then the decode with that same
// header and the same bytes. A failure in either step gives its text, so callers need not know
// which one refused the file.
Decoded ours(const std::string& bytes, int shrink = 1) {
  const auto header = read_png_header(bytes);
  if (!header) return {std::nullopt, header.error()};
  const auto picture = decode_interlaced_png(bytes, *header, shrink);
  if (!picture) return {std::nullopt, picture.error()};
  // The band count must be the one the header promised before decoding, 4 with alpha and 3
  // without. This is checked for each decode that succeeds here.
  EXPECT_EQ(picture->bands, header->decoded_bands());
  const std::uint8_t* p = picture->pixels.get();
  return {Pixels{picture->width, picture->height, picture->bands, std::vector<int>(p, p + picture->size())}, ""};
}

// libvips does not copy the buffer, so `bytes` must outlive the image. Loading is lazy: damage in
// the pixel data shows up when the pixels are asked for, not here. With fail_on set to truncated,
// a short file becomes an error instead of a partly filled picture.
VImage library_load(const std::string& bytes) {
  return VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                 VImage::option()
                                     ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                     ->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
}

Decoded library(const std::string& bytes) {
  // The whole chain is inside the try because both the load and the later evaluation can throw,
  // the latter at write_to_memory, where the pixels are computed.
  try {
    VImage image = library_load(bytes).colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    std::size_t size = 0;
    // write_to_memory returns a block that the caller frees with g_free. The samples are copied
    // into the vector before the pointer releases it.
    const std::unique_ptr<std::uint8_t, decltype(&g_free)> data(
        static_cast<std::uint8_t*>(image.write_to_memory(&size)), g_free);
    return {Pixels{image.width(), image.height(), image.bands(), std::vector<int>(data.get(), data.get() + size)}, ""};
  } catch (const VError& e) {
    return {std::nullopt, e.what()};
  }
}

// ---------------------------------------------------------------------------------------------

const Kind kGrey1{1, false, 1, false}, kGrey2{1, false, 2, false}, kGrey4{1, false, 4, false}, kGrey8{1, false, 0, false},
    kGrey16{1, true, 0, false}, kGreyAlpha8{2, false, 0, false}, kGreyAlpha16{2, true, 0, false},
    kRgb8{3, false, 0, false}, kRgb16{3, true, 0, false}, kRgba8{4, false, 0, false}, kRgba16{4, true, 0, false},
    kPalette{3, false, 0, true}, kPaletteAlpha{4, false, 0, true}, kPalette2{3, false, 2, true},
    kPalette4Alpha{4, false, 4, true};

// The file of a case, and what its header must say (the fixture's own check).
struct Case {
  const char* name;
  // Takes a width and a height and returns the bytes of the file, so that one case can be written
  // at many sizes.
  std::function<std::string(int, int)> make;
  PngColour colour;
  int bit_depth;
  bool alpha;
};

std::function<std::string(int, int)> plain(Kind k) {
  // `k` is captured by value, as the returned function is called after plain() has ended.
  return [k](int w, int h) { return interlaced_png(w, h, k); };
}

std::function<std::string(int, int)> with_chunk(Kind k, std::string extra) {
  return [k, extra](int w, int h) { return after_ihdr(interlaced_png(w, h, k), extra); };
}

// tRNS chunks naming the colour of the top left pixel as written (grey cut to the bit depth by
// its top bits, as the writer cuts it), so that the pictures have transparent pixels.
std::string grey_trns(int bit_depth) {
  const bool sixteen = bit_depth == 16;
  // At 2 bits the sample 11 becomes 11 >> 6 = 0, at 8 bits it stays 11, and at 16 bits 12345 is
  // shifted by 0. The key must equal the written value for the top left pixel to turn transparent.
  return chunk("tRNS", be16s({sample(0, 0, 0, sixteen) >> ((sixteen ? 16 : 8) - bit_depth)}));
}

// Three keys, one a band, all of which must match for a pixel to be transparent: 11, 64 and 117 at
// 8 bits.
std::string rgb_trns(bool sixteen) {
  return chunk("tRNS", be16s({sample(0, 0, 0, sixteen), sample(0, 0, 1, sixteen), sample(0, 0, 2, sixteen)}));
}

// Colour, bit depth and alpha are stated by hand for each file. If the writer chose another format
// than the case is named for, the test would stop there and not quietly cover the wrong type.
std::vector<Case> cases() {
  const std::string gamma = chunk("gAMA", be32(100000));  // linear light
  return {
      {"grey 1 bit", plain(kGrey1), PngColour::grey, 1, false},
      {"grey 2 bits", plain(kGrey2), PngColour::grey, 2, false},
      {"grey 4 bits", plain(kGrey4), PngColour::grey, 4, false},
      {"grey 8 bits", plain(kGrey8), PngColour::grey, 8, false},
      {"grey 16 bits", plain(kGrey16), PngColour::grey, 16, false},
      {"grey and alpha 8 bits", plain(kGreyAlpha8), PngColour::grey_alpha, 8, true},
      {"grey and alpha 16 bits", plain(kGreyAlpha16), PngColour::grey_alpha, 16, true},
      {"RGB 8 bits", plain(kRgb8), PngColour::rgb, 8, false},
      {"RGB 16 bits", plain(kRgb16), PngColour::rgb, 16, false},
      {"RGBA 8 bits", plain(kRgba8), PngColour::rgba, 8, true},
      {"RGBA 16 bits", plain(kRgba16), PngColour::rgba, 16, true},
      {"palette", plain(kPalette), PngColour::palette, 8, false},
      {"palette with tRNS", plain(kPaletteAlpha), PngColour::palette, 8, true},
      {"palette 2 bits", plain(kPalette2), PngColour::palette, 2, false},
      {"palette 4 bits with tRNS", plain(kPalette4Alpha), PngColour::palette, 4, true},
      {"grey 2 bits with tRNS", with_chunk(kGrey2, grey_trns(2)), PngColour::grey, 2, true},
      {"grey 8 bits with tRNS", with_chunk(kGrey8, grey_trns(8)), PngColour::grey, 8, true},
      {"grey 16 bits with tRNS", with_chunk(kGrey16, grey_trns(16)), PngColour::grey, 16, true},
      {"RGB 8 bits with tRNS", with_chunk(kRgb8, rgb_trns(false)), PngColour::rgb, 8, true},
      {"RGB 16 bits with tRNS", with_chunk(kRgb16, rgb_trns(true)), PngColour::rgb, 16, true},
      // libpng drops a tRNS on a type with an alpha channel, with a warning.
      {"RGBA with a stray tRNS", with_chunk(kRgba8, rgb_trns(false)), PngColour::rgba, 8, true},
      // Neither the library's loader nor the pipeline applies gamma or significant bits.
      {"RGB with gAMA", with_chunk(kRgb8, gamma), PngColour::rgb, 8, false},
      {"RGB 16 bits with gAMA", with_chunk(kRgb16, gamma), PngColour::rgb, 16, false},
      {"RGB with sBIT", with_chunk(kRgb8, chunk("sBIT", std::string{5, 6, 5})), PngColour::rgb, 8, false},
      {"RGBA 16 bits with sBIT", with_chunk(kRgba16, chunk("sBIT", std::string{5, 6, 5, 1})),
       PngColour::rgba, 16, true},
  };
}

TEST(PngInterlacedReader, MatchesTheImageLibraryForEveryColourTypeAndBitDepth) {
  start_vips();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Sides 1 to 9: every pass is empty for some of them.
    for (int width = 1; width <= 9; ++width) {
      for (int height = 1; height <= 9; ++height) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        // A new file is written for each of the 81 sizes, since the number of pixels in a pass
        // depends on both sides. Up to a width of 4, for example, the second pass has no columns.
        const std::string bytes = c.make(width, height);
        const auto header = read_png_header(bytes);
        ASSERT_TRUE(header) << header.error();
        ASSERT_TRUE(header->interlaced);
        ASSERT_EQ(header->colour, c.colour);
        ASSERT_EQ(header->bit_depth, c.bit_depth);
        ASSERT_EQ(header->alpha, c.alpha);
        EXPECT_EQ(header->width, static_cast<std::uint32_t>(width));
        EXPECT_EQ(header->height, static_cast<std::uint32_t>(height));
        const VImage loaded = library_load(bytes);
        // The header's forecast is held against what libvips really loads, before any conversion:
        // 16-bit RGBA has 4 bands of 2 bytes, so 8.
        EXPECT_EQ(header->library_bytes_per_pixel(), loaded.bands() * vips_format_sizeof(loaded.format()));

        const Decoded expected = library(bytes);
        ASSERT_TRUE(expected.pixels) << expected.error;
        const Decoded got = ours(bytes);
        ASSERT_TRUE(got.pixels) << got.error;
        EXPECT_EQ(*got.pixels, *expected.pixels);
      }
    }
  }
}

// An embedded profile is kept by the library's loader as data, and nothing applies it.
TEST(PngInterlacedReader, LeavesAnEmbeddedProfileUnapplied) {
  start_vips();
  const VImage image = pattern(9, 7, 3, false, VIPS_INTERPRETATION_sRGB);
  const std::string bytes =
      blob_bytes(image.pngsave_buffer(VImage::option()->set("interlace", true)->set("profile", "p3")));
  // Without this check the test would also pass on a file that carries no profile, and would prove
  // nothing.
  ASSERT_FALSE(chunks_of(bytes, "iCCP").empty());
  const Decoded expected = library(bytes);
  ASSERT_TRUE(expected.pixels) << expected.error;
  const Decoded got = ours(bytes);
  ASSERT_TRUE(got.pixels) << got.error;
  EXPECT_EQ(*got.pixels, *expected.pixels);
}

// The naive mean of each box of `full`, colours weighted by alpha.
Pixels box_means(const Pixels& full, int shrink) {
  // Rounds up so that a part box counts: 17 pixels shrunk by 4 give (17 + 3) / 4 = 5 columns, the
  // last one a single pixel wide.
  const int width = (full.width + shrink - 1) / shrink;
  const int height = (full.height + shrink - 1) / shrink;
  Pixels out{width, height, full.bands, {}};
  const auto at = [&](int x, int y, int c) { return full.samples[static_cast<std::size_t>((y * full.width + x) * full.bands + c)]; };
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      // Sums are kept both with and without the alpha weight, because which one is needed is known
      // only once the box is complete.
      std::array<long, 4> weighted{}, unweighted{};
      long n = 0;
      for (int y = j * shrink; y < std::min(full.height, (j + 1) * shrink); ++y) {
        for (int x = i * shrink; x < std::min(full.width, (i + 1) * shrink); ++x, ++n) {
          // Without an alpha band each pixel weighs 1, so the weighted sums equal the plain ones
          // and weighted[3] equals n. One formula then serves both kinds.
          const long alpha = full.bands == 4 ? at(x, y, 3) : 1;
          for (int c = 0; c < 3; ++c) {
            weighted[c] += alpha * at(x, y, c);
            unweighted[c] += at(x, y, c);
          }
          weighted[3] += alpha;
        }
      }
      for (int c = 0; c < 3; ++c) {
        // In a box that is transparent throughout, the alpha sum is 0 and cannot be divided by.
        // The colours are then the plain mean over the n pixels.
        const bool by_alpha = weighted[3] != 0;
        const long sum = by_alpha ? weighted[c] : unweighted[c];
        const long count = by_alpha ? weighted[3] : n;
        // Adding half the count rounds to the nearest whole number, halves upwards: a sum of 7
        // over 2 gives (7 + 1) / 2 = 4. The reader must round the same way, as the test compares
        // exactly.
        out.samples.push_back(static_cast<int>((sum + count / 2) / count));
      }
      // Alpha itself is not weighted: it is divided by the number of pixels in the box, which for
      // an edge box is fewer than shrink * shrink.
      if (full.bands == 4) out.samples.push_back(static_cast<int>((weighted[3] + n / 2) / n));
    }
  }
  return out;
}

TEST(PngInterlacedReader, ShrinksByTheMeanOfEachBoxWhateverThePassesDeliver) {
  start_vips();
  const struct {
    const char* name;
    Kind kind;
  } kinds[] = {{"RGB", kRgb8}, {"RGBA", kRgba8}, {"grey 16 bits", kGrey16}, {"palette with tRNS", kPaletteAlpha}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    // Sides that leave part boxes, on both sides of the 8-pixel pass grid.
    for (const auto& [width, height] : {std::pair{17, 13}, std::pair{7, 5}, std::pair{33, 9}}) {
      const std::string bytes = interlaced_png(width, height, k.kind);
      const Decoded full = ours(bytes);
      ASSERT_TRUE(full.pixels) << full.error;
      // 7 and 9 make boxes that drift against the 8-pixel grid of the passes, so a box is filled
      // from several of them. 40 is larger than any side used here and leaves a single pixel.
      for (const int shrink : {2, 3, 4, 7, 9, 40}) {
        const Decoded reduced = ours(bytes, shrink);
        ASSERT_TRUE(reduced.pixels) << reduced.error;
        EXPECT_EQ(*reduced.pixels, box_means(*full.pixels, shrink)) << width << "x" << height << " shrink " << shrink;
      }
    }
  }
}

TEST(PngInterlacedReader, ReadsPlainPicturesToo) {
  start_vips();
  // Saved without the interlace option, and with 16 bits and alpha, so the row by row path also
  // goes through the cut to 8 bits.
  const std::string bytes = blob_bytes(pattern(11, 6, 4, true, VIPS_INTERPRETATION_RGB16).pngsave_buffer());
  const auto header = read_png_header(bytes);
  ASSERT_TRUE(header) << header.error();
  EXPECT_FALSE(header->interlaced);
  const Decoded got = ours(bytes);
  ASSERT_TRUE(got.pixels) << got.error;
  EXPECT_EQ(*got.pixels, *library(bytes).pixels);
}

// Damaged files fail as they fail in the image library's loader (reading sequentially, failing
// on truncation), and those it reads, ours reads the same.
TEST(PngInterlacedReader, FailsWhereTheImageLibraryFails) {
  start_vips();
  // Noise compresses badly: several IDAT chunks.
  const VImage noise = VImage::gaussnoise(64, 64, VImage::option()->set("sigma", 60.0)).cast(VIPS_FORMAT_UCHAR);
  // The three bands are the noise, the noise turned and the noise flipped, so they differ from one
  // another. Turning by 90 degrees keeps the size only because the picture is square.
  const std::string good = blob_bytes(VImage::bandjoin({noise, noise.rot90(), noise.flip(VIPS_DIRECTION_VERTICAL)})
                                          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                                          .pngsave_buffer(VImage::option()->set("interlace", true)));
  const std::vector<std::size_t> idat = chunks_of(good, "IDAT");
  ASSERT_FALSE(idat.empty());
  const std::size_t last_idat = idat.back();
  const std::size_t iend = chunks_of(good, "IEND").at(0);
  // The end of the last IDAT's data, where its 4 CRC bytes begin. Cutting at data_end + 1
  // therefore keeps all the pixel data and one byte of the CRC.
  const std::size_t data_end = last_idat + 8 + read_be32(good, last_idat);
  const auto flip_last_byte = [](std::string& data) { data.back() = static_cast<char>(data.back() ^ 0x55); };
  const auto flip_first_byte = [](std::string& data) { data.front() = static_cast<char>(data.front() ^ 0x55); };
  const std::string extra_zlib(16, '\0');
  const std::string palette = interlaced_png(9, 9, kPalette);
  // A PLTE entry is 3 bytes, so 6 bytes leave two colours, while the pixels still hold indexes up
  // to the old count.
  const auto two_colours = [](std::string& d) { d.resize(6); };
  const struct {
    const char* name;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"whole", good, true},
      {"signature only", good.substr(0, kSignature), false},
      {"not a PNG", "\x89PNF" + good.substr(4), false},
      {"IHDR cut", good.substr(0, kIhdrEnd - 2), false},
      {"IHDR CRC wrong", flipped(good, kIhdrEnd - 1), false},
      {"width 0", changed_chunk(good, kSignature, [](std::string& d) { d.replace(0, 4, be32(0)); }), false},
      {"bit depth 3", changed_chunk(good, kSignature, [](std::string& d) { d[8] = 3; }), false},
      {"cut before the pixel data", good.substr(0, idat.front()), false},
      {"cut in the middle of the pixel data", good.substr(0, (idat.front() + data_end) / 2), false},
      {"cut 1 byte into the last IDAT's CRC", good.substr(0, data_end + 1), false},
      {"IDAT CRC wrong", changed_chunk(good, idat.front(), flip_first_byte, false), false},
      {"pixel data damaged", changed_chunk(good, idat.front(), flip_first_byte), false},
      // The Adler-32 of the pixel data is the last 4 bytes of the last IDAT: not checked.
      {"Adler-32 wrong", changed_chunk(good, last_idat, flip_last_byte), true},
      // Nothing after the pixel data is read.
      {"no IEND", good.substr(0, iend), true},
      {"IEND CRC wrong", flipped(good, good.size() - 1), true},
      {"more data after the picture", changed_chunk(good, last_idat, [&](std::string& d) { d += extra_zlib; }), true},
      // Chunks that are not used are passed over, as the library's loader passes over them
      // when they are damaged.
      {"an ancillary chunk's CRC wrong", after_ihdr(good, flipped(chunk("gAMA", be32(100000)), 12)), true},
      {"a profile that does not inflate", after_ihdr(good, chunk("iCCP", std::string("p\0\0", 3) + "not zlib")), true},
      {"a text that does not inflate", after_ihdr(good, chunk("zTXt", std::string("k\0\0", 3) + "not zlib")), true},
      {"a gAMA of 0", after_ihdr(good, chunk("gAMA", be32(0))), true},
      {"a text without a keyword end", after_ihdr(good, chunk("tEXt", "keyword")), true},
      // libpng's palette has 256 entries, black past those of PLTE.
      {"palette indexes past PLTE", changed_chunk(palette, chunks_of(palette, "PLTE").at(0), two_colours), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded expected = library(c.bytes);
    const Decoded got = ours(c.bytes);
    // libvips is checked against `loads` as well, so the table cannot drift from what the library
    // does and make our reader follow a wrong expectation.
    EXPECT_EQ(expected.pixels.has_value(), c.loads) << expected.error;
    ASSERT_EQ(got.pixels.has_value(), c.loads) << got.error;
    if (c.loads) {
      EXPECT_EQ(*got.pixels, *expected.pixels);
    } else {
      // A caller sees one of two forms of error, from the header or from the decode. Which of them
      // a damaged file gives is left open here; the next test pins the text for data that is too
      // short.
      EXPECT_TRUE(got.error.starts_with("invalid PNG: ") || got.error == "PNG data is truncated") << got.error;
    }
  }
}

TEST(PngInterlacedReader, SaysWhenTheDataEndsEarly) {
  start_vips();
  const std::string bytes = interlaced_png(40, 30, kRgb8);
  // The first length ends inside the signature, and the second, 32, is one byte short of IHDR's
  // end.
  for (const std::size_t length : {std::size_t{4}, kIhdrEnd - 1, bytes.size() / 2}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(ours(bytes.substr(0, length)).error, "PNG data is truncated");
  }
}

// A small file can declare a huge picture: the header tells its size without a pixel decoded,
// so that the caller refuses it first. Sides past 10,000,000 are refused as the library's
// loader refuses them.
TEST(PngInterlacedReader, HeaderTellsTheSizeBeforeAnyPixelIsRead) {
  // Builds a header that claims any size in a file of a few dozen bytes. The empty IDAT is there
  // because reading the header stops at the first one; no pixel data follows.
  const auto declaring = [](std::uint32_t width, std::uint32_t height, int depth, int colour) {
    // Width, height and five single bytes make the 13 that IHDR needs. The last of them, 1,
    // declares the picture interlaced.
    const std::string ihdr = be32(width) + be32(height) + std::string{static_cast<char>(depth), static_cast<char>(colour), 0, 0, 1};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", "");
  };
  const struct {
    const char* name;
    std::string bytes;
    std::uint32_t side;
    std::uint64_t bytes_per_pixel;
  } cases[] = {
      {"RGB 8 bits", declaring(10000, 10000, 8, 2), 10000, 3},
      {"RGBA 16 bits", declaring(10000, 10000, 16, 6), 10000, 8},
      {"grey 1 bit", declaring(10000, 10000, 1, 0), 10000, 1},
      {"grey and alpha 16 bits", declaring(10000, 10000, 16, 4), 10000, 4},
      {"largest sides", declaring(10'000'000, 10'000'000, 8, 2), 10'000'000, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = read_png_header(c.bytes);
    ASSERT_TRUE(header) << header.error();
    EXPECT_TRUE(header->interlaced);
    EXPECT_EQ(header->width, c.side);
    EXPECT_EQ(header->height, c.side);
    EXPECT_EQ(header->library_bytes_per_pixel(), c.bytes_per_pixel);
  }
  // One past the largest side. The 10,000,000 case above shows that the limit itself is still
  // accepted.
  const auto too_wide = read_png_header(declaring(10'000'001, 1, 8, 2));
  ASSERT_FALSE(too_wide);
  EXPECT_TRUE(too_wide.error().starts_with("invalid PNG: ")) << too_wide.error();
}

TEST(PngInterlacedReader, RefusesAShrinkBelowOneAndAHeaderFromOtherBytes) {
  start_vips();
  const std::string small = interlaced_png(2, 2, kRgb8);
  const std::string large = interlaced_png(9, 9, kRgb8);
  const auto small_header = read_png_header(small);
  const auto large_header = read_png_header(large);
  // Both headers are checked before the first is used below, as reading through an expected that
  // holds an error is undefined.
  ASSERT_TRUE(small_header && large_header);
  // A shrink of 0 would leave boxes with no side to divide by, so it has to come back as an error
  // and not reach the arithmetic.
  EXPECT_FALSE(decode_interlaced_png(small, *small_header, 0));
  // Rows of 9 pixels would not fit the row and boxes made for 2.
  EXPECT_FALSE(decode_interlaced_png(large, *small_header, 1));
}

}  // namespace
}  // namespace tarvelo
