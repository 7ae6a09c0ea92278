#include "pictures/image_commands.h"
#include "pictures/heap_watch_test_support.h"
#include "pictures/picture_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>
#include <zlib.h>

#define QOI_NO_STDIO
#include <qoi.h>

#include "core/base64.h"
#include "pictures/loader_limits.h"
#include "pictures/vips_library.h"

namespace tarvelo {
namespace {

using picture_tests::be32;
using picture_tests::blob_bytes;
using picture_tests::le16;
using picture_tests::le32;
using picture_tests::start_vips;

using vips::VError;
using vips::VImage;

constexpr std::string_view kJpegUrlPrefix = "\"data:image/jpeg;base64,";

// A picture of one colour; `bands` 1 (grey), 2 (grey + alpha), 3 (RGB) or 4 (RGBA).
VImage plain(int width, int height, const std::vector<double>& colour) {
  const int bands = static_cast<int>(colour.size());
  VImage image = VImage::black(width, height, VImage::option()->set("bands", bands))
                     .linear(std::vector<double>(colour.size(), 1.0), colour)
                     .cast(VIPS_FORMAT_UCHAR);
  return image.copy(
      VImage::option()->set("interpretation", bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
}

// Noise, so that compressed files are large enough to cut in half meaningfully.
VImage noise(int width, int height) {
  const auto band = [&] { return VImage::gaussnoise(width, height, VImage::option()->set("sigma", 60.0)); };
  return VImage::bandjoin(std::vector<VImage>{band(), band(), band()})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string png(const VImage& image) {
  return blob_bytes(image.pngsave_buffer(VImage::option()->set("compression", 1)));
}
std::string jpeg(const VImage& image) { return blob_bytes(image.jpegsave_buffer()); }

// Savers the library does not trust are blocked for the whole process once `process_image` has
// started the library: the tests let them run while they make their pictures.
struct UntrustedAllowed {
  UntrustedAllowed() { vips_block_untrusted_set(FALSE); }
  ~UntrustedAllowed() { vips_block_untrusted_set(TRUE); }
  UntrustedAllowed(const UntrustedAllowed&) = delete;
  UntrustedAllowed& operator=(const UntrustedAllowed&) = delete;
};

std::string magick(const VImage& image, const char* format) {
  const UntrustedAllowed allowed;
  return blob_bytes(image.magicksave_buffer(VImage::option()->set("format", format)));
}

std::string qoi(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> pixels;
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b});
  qoi_desc desc{static_cast<unsigned>(width), static_cast<unsigned>(height), 3, QOI_SRGB};
  int length = 0;
  void* encoded = qoi_encode(pixels.data(), &desc, &length);
  std::string bytes(static_cast<const char*>(encoded), static_cast<std::size_t>(length));
  std::free(encoded);
  return bytes;
}

// An 8x1 RGBA QOI that uses every kind of op, in this order: RGB, DIFF, LUMA, INDEX, RGBA,
// RGB, then a RUN of two as its last op.
std::string qoi_of_every_op() {
  const std::vector<unsigned char> pixels{100, 100, 100, 255, 101, 100, 99,  255, 111, 110, 109,
                                          255, 100, 100, 100, 255, 100, 100, 100, 128, 200, 10,
                                          50,  128, 200, 10,  50,  128, 200, 10,  50,  128};
  qoi_desc desc{8, 1, 4, QOI_SRGB};
  int length = 0;
  void* encoded = qoi_encode(pixels.data(), &desc, &length);
  std::string bytes(static_cast<const char*>(encoded), static_cast<std::size_t>(length));
  std::free(encoded);
  return bytes;
}

std::string repeated(std::string_view unit, std::size_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) text.append(unit);
  return text;
}

std::string png_chunk(const char* type, const std::string& data) {
  const std::string typed = std::string(type, 4) + data;
  return be32(static_cast<std::uint32_t>(data.size())) + typed +
         be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

// A real, small PNG file whose header declares width x height RGB pixels: its few rows of
// data would inflate to the whole picture if the decoder were let loose on it.
std::string png_declaring(std::uint32_t width, std::uint32_t height, char colour_type = 2, char depth = 8) {
  std::string header = be32(width) + be32(height) + std::string{depth, colour_type, 0, 0, 0};
  std::string rows(1000, '\0');
  uLongf packed_length = compressBound(rows.size());
  std::string packed(packed_length, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_length, reinterpret_cast<const Bytef*>(rows.data()),
           rows.size());
  packed.resize(packed_length);
  return std::string("\x89PNG\r\n\x1a\n") + png_chunk("IHDR", header) + png_chunk("IDAT", packed) +
         png_chunk("IEND", "");
}

std::string qoi_header(std::uint32_t width, std::uint32_t height) {
  return "qoif" + be32(width) + be32(height) + std::string("\3\0", 2) + std::string("\0\0\0\0\0\0\0\1", 8);
}

std::string data_url(const std::string& bytes, const std::string& mime = "image/png") {
  return "data:" + mime + ";base64," + base64_encode(bytes);
}

struct Thumbnail {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::vector<double> mean;  // per band
  bool has_exif = false;
  bool has_icc = false;
};

// Reads a `process_image` answer back: a JSON string holding a JPEG data URL.
Thumbnail read_answer(const std::expected<std::string, std::string>& answer) {
  EXPECT_TRUE(answer) << answer.error();
  if (!answer) return {};
  EXPECT_TRUE(answer->starts_with(kJpegUrlPrefix)) << answer->substr(0, 40);
  EXPECT_TRUE(answer->ends_with("\""));
  auto jpeg_bytes = base64_decode(
      std::string_view(*answer).substr(kJpegUrlPrefix.size(), answer->size() - kJpegUrlPrefix.size() - 1));
  EXPECT_TRUE(jpeg_bytes);
  if (!jpeg_bytes) return {};
  EXPECT_TRUE(jpeg_bytes->starts_with("\xff\xd8\xff"));
  VipsBlob* blob = vips_blob_new(nullptr, jpeg_bytes->data(), jpeg_bytes->size());
  VImage image = VImage::jpegload_buffer(blob).copy_memory();
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  Thumbnail t{image.width(), image.height(), image.bands(), {}, false, false};
  for (int band = 0; band < image.bands(); ++band) t.mean.push_back(image.extract_band(band).avg());
  t.has_exif = vips_image_get_typeof(image.get_image(), VIPS_META_EXIF_NAME) != 0;
  t.has_icc = vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME) != 0;
  return t;
}

void expect_colour(const Thumbnail& t, std::vector<double> colour, double tolerance, const std::string& what) {
  ASSERT_EQ(t.mean.size(), colour.size()) << what;
  for (std::size_t i = 0; i < colour.size(); ++i) EXPECT_NEAR(t.mean[i], colour[i], tolerance) << what << " band " << i;
}

std::string error_of(const std::expected<std::string, std::string>& answer) {
  return answer ? "<answered>" : answer.error();
}

TEST(ThumbnailSize, FollowsTheBoxThenFitArithmetic) {
  const struct {
    int width, height, new_width, new_height;
  } cases[] = {
      {1920, 1080, 199, 112},
      {1080, 1920, 112, 199},
      {640, 480, 200, 150},
      {4000, 3000, 200, 150},
      {1000, 1000, 200, 200},
      {201, 201, 200, 200},
      {201, 200, 200, 199},
      {200, 201, 199, 200},
      {300, 100, 198, 66},
      {250, 3, 167, 2},
      {10000, 10000, 200, 200},
      // Never enlarged, never changed when it fits.
      {150, 150, 150, 150},
      {200, 200, 200, 200},
      {1, 1, 1, 1},
      {200, 1, 200, 1},
      // A side whose box would truncate to 0 keeps one pixel instead of collapsing to 1x1.
      {201, 1, 200, 1},
      {1000, 4, 200, 1},
      {1, 1000, 1, 200},
      {10000, 1, 200, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thumbnail_size(c.width, c.height), (ImageSize{c.new_width, c.new_height})) << c.width << "x" << c.height;
  }
}

TEST(ProcessImage, ReadsEverySupportedFormatAndShrinksItToAJpeg) {
  start_vips();
  const VImage rgb = plain(300, 150, {180, 60, 30});
  const struct {
    const char* name;
    std::function<std::string()> make;
    ImageSize size;
    std::optional<std::vector<double>> colour;  // expected mean, where the format keeps it exactly
  } cases[] = {
      {"png", [&] { return png(rgb); }, {200, 100}, std::vector<double>{180, 60, 30}},
      {"jpeg", [&] { return jpeg(rgb); }, {200, 100}, std::vector<double>{180, 60, 30}},
      {"gif", [&] { return blob_bytes(rgb.gifsave_buffer()); }, {200, 100}, std::nullopt},
      {"webp",
       [&] { return blob_bytes(rgb.webpsave_buffer(VImage::option()->set("lossless", true))); },
       {200, 100},
       std::vector<double>{180, 60, 30}},
      {"tiff", [&] { return blob_bytes(rgb.tiffsave_buffer()); }, {200, 100}, std::vector<double>{180, 60, 30}},
      {"qoi", [] { return qoi(300, 150, 180, 60, 30); }, {200, 100}, std::vector<double>{180, 60, 30}},
      {"qoi of every op", qoi_of_every_op, {8, 1}, std::nullopt},
      {"bmp", [&] { return magick(rgb, "bmp"); }, {200, 100}, std::vector<double>{180, 60, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    try {
      bytes = c.make();
    } catch (const VError& e) {
      FAIL() << "could not make the test picture: " << e.what();
    }
    const Thumbnail t = read_answer(process_image(data_url(bytes)));
    EXPECT_EQ((ImageSize{t.width, t.height}), c.size);
    EXPECT_EQ(t.bands, 3);
    if (c.colour) expect_colour(t, *c.colour, 4.0, c.name);
  }
}

// The rarer formats the image library reads only through loaders it does not trust with outside
// data (or not at all) are told apart and refused by name, before any loader runs.
TEST(ProcessImage, RareFormatsOnlyUntrustedLoadersReadAreRefusedByName) {
  start_vips();
  const VImage rgb = plain(30, 15, {180, 60, 30});
  const struct {
    const char* name;
    std::function<std::string()> make;
  } cases[] = {
      {"PNM", [] { return std::string("P6\n2 1\n255\n\1\2\3\4\5\6"); }},
      {"PNM", [] { return std::string("Pf\n1 1\n-1\n\0\0\0\0", 14); }},
      {"Radiance HDR",
       [&] {
         const UntrustedAllowed allowed;
         return blob_bytes(rgb.cast(VIPS_FORMAT_FLOAT).radsave_buffer());
       }},
      {"OpenEXR", [&] { return magick(rgb, "exr"); }},
      {"farbfeld", [] { return "farbfeld" + be32(1) + be32(1) + std::string(8, '\xff'); }},
      {"ICO",
       [] {
         return magick(plain(16, 16, {180, 60, 30}), "ico");
       }},
      {"DDS", [&] { return magick(rgb, "dds"); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(process_image(data_url(c.make()))),
              "Failed to load image: " + std::string(c.name) + " pictures are not read");
  }
}

TEST(ProcessImage, ShrinksToTheSizesOfTheWorkedExamples) {
  start_vips();
  const struct {
    const char* name;
    std::string bytes;
    ImageSize size;
  } cases[] = {
      {"1920x1080 jpeg", jpeg(plain(1920, 1080, {10, 20, 30})), {199, 112}},
      {"1080x1920 jpeg", jpeg(plain(1080, 1920, {10, 20, 30})), {112, 199}},
      {"640x480 gif", blob_bytes(plain(640, 480, {10, 20, 30}).gifsave_buffer()), {200, 150}},
      {"4000x3000 png", png(plain(4000, 3000, {10, 20, 30})), {200, 150}},
      {"201x200 png", png(plain(201, 200, {10, 20, 30})), {200, 199}},
      {"300x100 png", png(plain(300, 100, {10, 20, 30})), {198, 66}},
      {"250x3 png", png(plain(250, 3, {10, 20, 30})), {167, 2}},
      {"201x1 png", png(plain(201, 1, {10, 20, 30})), {200, 1}},
      {"150x150 png", png(plain(150, 150, {10, 20, 30})), {150, 150}},
  };
  for (const auto& c : cases) {
    const Thumbnail t = read_answer(process_image(data_url(c.bytes)));
    EXPECT_EQ((ImageSize{t.width, t.height}), c.size) << c.name;
  }
}

// JPEGs far larger than the thumbnail are decoded at 1/2, 1/4 or 1/8 of their size; the result
// keeps the exact size of the rule and the picture's colour, at every factor and at the edges
// where no factor fits (tiny, or one side too short to divide).
TEST(ProcessImage, JpegsDecodedAtAReducedScaleKeepTheExactSize) {
  start_vips();
  const struct {
    int width;
    int height;
  } cases[] = {{1, 1},       {7, 9},       {200, 200}, {201, 201}, {401, 300},   {800, 600}, {1599, 1600},
               {1920, 1080}, {1080, 1920}, {3000, 2},  {2, 3000},  {4000, 3000}, {250, 3},   {10000, 10000}};
  for (const auto& c : cases) {
    for (const bool progressive : {false, true}) {
      const std::string name =
          std::to_string(c.width) + "x" + std::to_string(c.height) + (progressive ? " progressive" : "");
      const VImage picture = plain(c.width, c.height, {40, 160, 220});
      const std::string bytes = blob_bytes(picture.jpegsave_buffer(VImage::option()->set("interlace", progressive)));
      const Thumbnail t = read_answer(process_image(data_url(bytes)));
      EXPECT_EQ((ImageSize{t.width, t.height}), thumbnail_size(c.width, c.height)) << name;
      expect_colour(t, {40, 160, 220}, 6.0, name);
    }
  }
}

// An 8-bit run-length BMP of side x side pixels with a palette of BGRX entries.
std::string rle8_bmp(int side, const std::string& palette, const std::string& pixels) {
  const auto colours = static_cast<std::uint32_t>(palette.size() / 4);
  const auto offset = static_cast<std::uint32_t>(54 + palette.size());
  return "BM" + le32(offset + static_cast<std::uint32_t>(pixels.size())) + le32(0) + le32(offset) + le32(40) +
         le32(side) + le32(side) + std::string("\1\0\x08\0", 4) + le32(1) +
         le32(static_cast<std::uint32_t>(pixels.size())) + le32(2835) + le32(2835) + le32(colours) + le32(0) + palette +
         pixels;
}

// Under a megabyte of run-length BMP declares 10000 x 10000 pixels: the left half red, the right
// half blue. The generic loader held such a picture whole, spilled it to disk and gave different
// pixels on every run.
TEST(ProcessImage, ARunLengthBmpDeclaringAHugePictureIsShrunkFromItsRuns) {
  start_vips();
  constexpr int kSide = 10000;
  std::string row;
  for (int x = 0; x < kSide; x += 250) row += {static_cast<char>(250), static_cast<char>(x < kSide / 2 ? 0 : 1)};
  row += std::string(2, '\0');
  const std::string pixels = repeated(row, kSide) + std::string("\0\1", 2);
  const std::string bmp = rle8_bmp(kSide, std::string("\0\0\xff\0\xff\0\0\0", 8), pixels);
  const Thumbnail t = read_answer(process_image(data_url(bmp, "image/bmp")));
  EXPECT_EQ((ImageSize{t.width, t.height}), (ImageSize{200, 200}));
  expect_colour(t, {127.5, 0, 127.5}, 4.0, "half red, half blue");
}

// The rows are decoded and narrowed a strip at a time, the strips in flight on two threads: the
// answer is still the JPEG of the whole picture resampled at once, to the byte, whatever the
// number of strips (less than one, one and a part, many and a part).
TEST(ProcessImage, PicturesNarrowedStripByStripGiveTheWholePicturesResample) {
  start_vips();
  // As the command runs the library: its vector paths round a little differently.
  vips_vector_set_enabled(FALSE);
  for (const auto& [width, height] :
       {std::pair{700, 50}, std::pair{900, 100}, std::pair{640, 333}, std::pair{400, 1000}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const VImage picture = noise(width, height);
    const ImageSize size = thumbnail_size(width, height);
    const auto lanczos3 = VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)->set("gap", 0.0);
    const VImage whole = picture.reduceh(static_cast<double>(width) / size.width, lanczos3)
                             .copy_memory()
                             .reducev(static_cast<double>(height) / size.height,
                                      VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)->set("gap", 0.0));
    const std::string expected =
        blob_bytes(whole.jpegsave_buffer(VImage::option()->set("Q", kThumbnailJpegQuality)->set("strip", true)));
    EXPECT_EQ(process_image(data_url(png(picture))), std::string(kJpegUrlPrefix) + base64_encode(expected) + '"');
  }
}

// A GIF whose only frame covers the left half of its screen: the right half is transparent, and
// like every other transparency it is laid on white (it was drawn black).
TEST(ProcessImage, WhatAGifFrameLeavesOfItsScreenIsWhite) {
  start_vips();
  std::string gif = blob_bytes(plain(150, 100, {255, 0, 0}).gifsave_buffer());
  gif[6] = static_cast<char>(300 & 255);
  gif[7] = static_cast<char>(300 >> 8);
  const Thumbnail t = read_answer(process_image(data_url(gif, "image/gif")));
  EXPECT_EQ((ImageSize{t.width, t.height}), thumbnail_size(300, 100));
  expect_colour(t, {255, 127.5, 127.5}, 4.0, "half red, half white");
}

// A run-length BMP that sets ten pixels and ends: every pixel it never sets is the palette's
// first colour, and the same file gives the same answer every time, after other pictures too.
TEST(ProcessImage, PixelsARunLengthBmpNeverSetsAreThePalettesFirstColour) {
  start_vips();
  // Green first, then red for the ten pixels set.
  const std::string palette("\0\xc8\0\0\0\0\xff\0", 8);
  const std::string noisy = data_url(png(noise(600, 600)));
  for (const int side : {300, 2000, 10000}) {
    const std::string bmp = data_url(rle8_bmp(side, palette, std::string("\x0a\x01\0\x01", 4)), "image/bmp");
    const auto first = process_image(bmp);
    const Thumbnail t = read_answer(first);
    expect_colour(t, {0, 200, 0}, 4.0, std::to_string(side));
    for (int call = 0; call < 2; ++call) {
      ASSERT_TRUE(process_image(noisy));
      EXPECT_EQ(process_image(bmp), first) << side << ", call " << call + 2;
    }
  }
}

// libwebp scales a picture far larger than the thumbnail while it decodes; the size rule still
// comes from the picture's own size.
TEST(ProcessImage, WebpsScaledWhileDecodedKeepTheExactSize) {
  start_vips();
  const struct {
    int width;
    int height;
  } cases[] = {{401, 300}, {1920, 1080}, {4000, 3000}, {3000, 2}, {2, 3000}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
    const VImage picture = plain(c.width, c.height, {40, 160, 220});
    const std::string bytes = blob_bytes(picture.webpsave_buffer(VImage::option()->set("Q", 90)));
    const Thumbnail t = read_answer(process_image(data_url(bytes, "image/webp")));
    EXPECT_EQ((ImageSize{t.width, t.height}), thumbnail_size(c.width, c.height)) << name;
    expect_colour(t, {40, 160, 220}, 6.0, name);
  }
}

// libwebp holds a lossless picture whole whatever the scale, 4 bytes a pixel: under the decode
// limit at any accepted size. A lossy one is scaled while it is decoded.
TEST(ProcessImage, LargeWebpsLosslessOrNotAreShrunk) {
  start_vips();
  const VImage picture = plain(8200, 8200, {40, 160, 220});
  for (const bool lossless : {true, false}) {
    const std::string webp =
        blob_bytes(picture.webpsave_buffer(VImage::option()->set("lossless", lossless)->set("effort", 0)));
    const Thumbnail t = read_answer(process_image(data_url(webp, "image/webp")));
    EXPECT_EQ((ImageSize{t.width, t.height}), (ImageSize{200, 200})) << (lossless ? "lossless" : "lossy");
  }
}

// Interlaced PNGs are read whole by the library's loader (every pass spreads over the picture).
TEST(ProcessImage, InterlacedPngsKeepTheExactSizeAndColour) {
  start_vips();
  const struct {
    int width;
    int height;
  } cases[] = {{7, 9}, {201, 201}, {1920, 1080}, {4000, 3000}, {3000, 2}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
    const VImage picture = plain(c.width, c.height, {40, 160, 220});
    const std::string bytes = blob_bytes(picture.pngsave_buffer(VImage::option()->set("interlace", true)));
    ASSERT_EQ(static_cast<unsigned char>(bytes[28]), 1) << name << ": not interlaced";
    const Thumbnail t = read_answer(process_image(data_url(bytes)));
    EXPECT_EQ((ImageSize{t.width, t.height}), thumbnail_size(c.width, c.height)) << name;
    expect_colour(t, {40, 160, 220}, 3.0, name);
  }
}

TEST(ProcessImage, OnlyTheBase64PayloadCounts) {
  start_vips();
  const std::string bytes = png(plain(150, 150, {200, 100, 50}));
  const std::string text = base64_encode(bytes);
  const auto expected = process_image(text);
  ASSERT_TRUE(expected) << expected.error();
  for (const std::string& input : {"data:image/png;base64," + text, "data:image/gif;base64," + text,
                                   "anything at all," + text, "data:image/png;base64," + text + ",ignored,%%%"}) {
    EXPECT_EQ(process_image(input), expected) << input.substr(0, 30);
  }
}

// The PNG loader reads a file from front to back: it is handed the file out of the call's text a
// piece at a time. Decoded whole first, a second copy of the file (6.7 MB for a 4000x3000 photo)
// stood beside the text through the whole decode.
TEST(ProcessImage, APngIsNeverHeldWholeBesideItsText) {
  start_vips();
  // Stored without compression: a file as large as its pixels (6.6 MB), made at once.
  const std::string bytes =
      blob_bytes(plain(1000, 2200, {90, 120, 30}).pngsave_buffer(VImage::option()->set("compression", 0)));
  ASSERT_GT(bytes.size(), 6'600'000u);
  const std::string text = data_url(bytes);
  // The library started and its first call's lasting allocations made.
  ASSERT_TRUE(process_image(text));
  const picture_tests::HeapWatch watch;
  const Thumbnail t = read_answer(process_image(text));
  const std::int64_t held = watch.peak_growth();
  EXPECT_EQ((ImageSize{t.width, t.height}), thumbnail_size(1000, 2200));
  expect_colour(t, {90, 120, 30}, 3.0, "stored png");
  EXPECT_LT(held, static_cast<std::int64_t>(bytes.size())) << "the call held up to " << held << " bytes";
}

TEST(ProcessImage, RefusesTextThatIsTooLongBeforeLookingAtIt) {
  const std::string too_long(kMaxImageDataBytes + 1, '#');
  EXPECT_EQ(error_of(process_image(too_long)), "Image data too large: 10485761 bytes (max: 10485760 bytes)");
  // Exactly at the limit passes the size check and fails later, on what it holds.
  const std::string at_limit(kMaxImageDataBytes, 'A');
  EXPECT_EQ(error_of(process_image(at_limit)), "Failed to load image: unrecognised image format");
}

TEST(ProcessImage, RefusesBase64ThatIsNotStrict) {
  std::string bytes = png(plain(20, 20, {1, 2, 3}));
  if (bytes.size() % 3 == 0) bytes += '\0';  // so that its text ends in padding
  const std::string text = base64_encode(bytes);
  ASSERT_EQ(text.back(), '=');
  const std::string with_line_break = text.substr(0, 76) + "\n" + text.substr(76);
  std::string without_padding = text;
  while (without_padding.back() == '=') without_padding.pop_back();
  const struct {
    std::string input;
    std::string error;
  } cases[] = {
      {"data:image/png;base64," + with_line_break, "Failed to decode base64: invalid character byte 0x0A at offset 76"},
      {without_padding, "Failed to decode base64: invalid length " + std::to_string(without_padding.size()) +
                            " (not a multiple of 4: padding missing or extra)"},
      {"data:image/png;base64,Zh==", "Failed to decode base64: non-zero trailing bits in the character at offset 1"},
      {"data:image/png;base64, iVBORw0K", "Failed to decode base64: invalid character byte 0x20 at offset 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(process_image(c.input)), c.error);
}

TEST(ProcessImage, RefusesWhatIsNotAPictureOfAKnownFormat) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"},
      {"svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)"},
      {"xml svg", R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>)"},
      {"text", "hello, world"},
      {"pam", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\x01\x02\x03"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(process_image(data_url(c.bytes))), "Failed to load image: unrecognised image format") << c.name;
  }
}

TEST(ProcessImage, TruncatedOrDamagedPicturesFailToLoad) {
  start_vips();
  const VImage picture = noise(300, 300);
  const std::string whole_png = png(picture);
  const std::string whole_jpeg = jpeg(picture);
  const std::string whole_qoi = qoi(300, 300, 1, 2, 3);
  const struct {
    const char* name;
    std::string bytes;
    std::string error;  // empty: any text after the prefix
  } cases[] = {
      {"png cut in half", whole_png.substr(0, whole_png.size() / 2), ""},
      {"jpeg cut in half", whole_jpeg.substr(0, whole_jpeg.size() / 2), ""},
      {"png signature only", whole_png.substr(0, 8), ""},
      {"qoi without its end", whole_qoi.substr(0, whole_qoi.size() - 4), "Failed to load image: QOI data is truncated"},
      // The end marker is there, the pixels are not: qoi.h repeated the last one to the end.
      {"qoi 10000x10000 of one pixel", qoi_header(10000, 10000).insert(14, "\xfe\x01\x02\x03"),
       "Failed to load image: QOI data is truncated"},
      {"qoi without its last run", whole_qoi.substr(0, whole_qoi.size() - 9) + whole_qoi.substr(whole_qoi.size() - 8),
       "Failed to load image: QOI data is truncated"},
      {"qoi of every op without its last run", qoi_of_every_op().erase(qoi_of_every_op().size() - 9, 1),
       "Failed to load image: QOI data is truncated"},
      {"qoi whose last op runs into the marker", qoi_header(1, 1).insert(14, "\xfe\x01"),
       "Failed to load image: QOI data is truncated"},
  };
  for (const auto& c : cases) {
    const std::string error = error_of(process_image(data_url(c.bytes)));
    if (c.error.empty()) {
      EXPECT_TRUE(error.starts_with("Failed to load image: ")) << c.name << ": " << error;
      EXPECT_GT(error.size(), std::string_view("Failed to load image: ").size()) << c.name;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
  }
}

TEST(ProcessImage, PicturesAtTheDimensionLimitAreShrunk) {
  start_vips();
  // 10000 x 10000 RGBA: 400 MB decoded, under the decoder's limit.
  const Thumbnail t = read_answer(process_image(data_url(png(plain(10000, 10000, {0, 0, 0, 255})))));
  EXPECT_EQ((ImageSize{t.width, t.height}), (ImageSize{200, 200}));
}

TEST(ProcessImage, PicturesBeyondTheLimitsAreRefusedFromTheirHeader) {
  start_vips();
  const std::string memory_text =
      "Failed to load image: the decoded picture would need more than 536870912 bytes of memory";
  const struct {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"10001x10 png", png(plain(10001, 10, {1, 2, 3})), "Image dimensions too large: 10001x10 (max: 10000x10000)"},
      {"10x10001 png", png(plain(10, 10001, {1, 2, 3})), "Image dimensions too large: 10x10001 (max: 10000x10000)"},
      // Small files whose headers promise more than the data holds: refused before decoding.
      {"png declaring 20000x20", png_declaring(20000, 20), "Image dimensions too large: 20000x20 (max: 10000x10000)"},
      {"png declaring 60000x60000", png_declaring(60000, 60000), memory_text},
      // A QOI header alone, with its end marker: the size is refused before the data is looked at.
      {"qoi header 4000000000x1", qoi_header(4000000000u, 1), memory_text},
      {"qoi header 10001x1", qoi_header(10001, 1), "Image dimensions too large: 10001x1 (max: 10000x10000)"},
      // 16-bit RGBA at the dimension limit is 800 MB: an interlaced one would be held whole.
      {"16-bit rgba png declaring 10000x10000", png_declaring(10000, 10000, 6, 16), memory_text},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(process_image(data_url(c.bytes))), c.error) << c.name;
}

// libpng reads an ancillary chunk whole into a buffer of the size it declares, and the loader
// lifts libpng's cap: such a chunk is refused before the loader sees the file (a 44-byte file
// took 2 GiB and seconds).
TEST(ProcessImage, PngChunksDeclaringMoreThanTheFileHoldsAreRefusedAtOnce) {
  start_vips();
  const std::string header = be32(1) + be32(1) + std::string{8, 2, 0, 0, 0};
  const std::string start = std::string("\x89PNG\r\n\x1a\n") + png_chunk("IHDR", header);
  for (const char* type : {"tEXt", "zTXt", "iCCP", "abCd"}) {
    const std::string declaring = be32(0x7ffffff0) + type + "abc";
    EXPECT_EQ(error_of(process_image(data_url(start + declaring))),
              std::string("Failed to load image: PNG chunk ") + type +
                  " declares 2147483632 bytes, more than the 3 left in the file");
  }
}

TEST(ProcessImage, TransparencyIsLaidOnWhite) {
  start_vips();
  const struct {
    const char* name;
    std::string bytes;
    std::vector<double> colour;
  } cases[] = {
      {"clear rgba", png(plain(50, 50, {0, 0, 0, 0})), {255, 255, 255}},
      {"half red rgba", png(plain(300, 300, {255, 0, 0, 128})), {255, 127, 127}},
      {"clear grey + alpha", png(plain(50, 50, {0, 0})), {255, 255, 255}},
      {"clear 16-bit rgba",
       png(plain(50, 50, {0, 0, 0, 0})
               .cast(VIPS_FORMAT_USHORT)
               .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))),
       {255, 255, 255}},
  };
  for (const auto& c : cases) {
    const Thumbnail t = read_answer(process_image(data_url(c.bytes)));
    EXPECT_EQ(t.bands, 3) << c.name;
    expect_colour(t, c.colour, 4.0, c.name);
  }
}

TEST(ProcessImage, OtherPixelFormatsBecomeEightBitSrgb) {
  start_vips();
  const VImage grey_16 = plain(300, 300, {100})
                             .cast(VIPS_FORMAT_USHORT)
                             .linear(257, 0)
                             .cast(VIPS_FORMAT_USHORT)
                             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
  const VImage cmyk = plain(300, 300, {180, 60, 30}).colourspace(VIPS_INTERPRETATION_CMYK);
  // Saturated colours do not survive a trip through CMYK: expect what the CMYK pixels show.
  const VImage cmyk_shown = cmyk.colourspace(VIPS_INTERPRETATION_sRGB);
  const std::vector<double> cmyk_colour = {cmyk_shown.extract_band(0).avg(), cmyk_shown.extract_band(1).avg(),
                                           cmyk_shown.extract_band(2).avg()};
  const struct {
    const char* name;
    std::string bytes;
    std::vector<double> colour;
    double tolerance;
  } cases[] = {
      {"grey jpeg", jpeg(plain(300, 300, {100})), {100, 100, 100}, 3},
      {"16-bit grey png", png(grey_16), {100, 100, 100}, 3},
      {"cmyk jpeg", jpeg(cmyk), cmyk_colour, 4},
  };
  for (const auto& c : cases) {
    const Thumbnail t = read_answer(process_image(data_url(c.bytes)));
    EXPECT_EQ((ImageSize{t.width, t.height}), (ImageSize{200, 200})) << c.name;
    EXPECT_EQ(t.bands, 3) << c.name;
    expect_colour(t, c.colour, c.tolerance, c.name);
  }
}

TEST(ProcessImage, MetadataIsNotCarriedOver) {
  start_vips();
  VImage tagged = plain(300, 300, {50, 60, 70}).copy();
  tagged.set("exif-ifd0-ImageDescription", "secret place");
  const std::string with_exif = blob_bytes(tagged.jpegsave_buffer());
  ASSERT_NE(with_exif.find("Exif"), std::string::npos);
  const Thumbnail t = read_answer(process_image(data_url(with_exif)));
  EXPECT_FALSE(t.has_exif);
  EXPECT_FALSE(t.has_icc);
}

TEST(VipsLibrary, ALibraryThatCannotServeIsRefusedWithTheLoadersReason) {
  const struct {
    const char* soname;
    const char* reason;  // a part of the error text
  } cases[] = {
      {"libtarvelo-no-such-library.so.0", "libtarvelo-no-such-library.so.0"},
      // Present, but not the image library: the first function looked for is missing.
      {"libz.so.1", "vips_init"},
  };
  for (const auto& c : cases) {
    const auto library = open_vips_library(c.soname);
    ASSERT_FALSE(library) << c.soname;
    EXPECT_NE(library.error().find(c.reason), std::string::npos) << c.soname << ": " << library.error();
  }
  const auto& installed = vips_library();
  EXPECT_TRUE(installed) << installed.error();
}

// libjpeg's warnings land in the library's error buffer, which the process shares: a warning of
// one call must not show in the error of the next.
TEST(ProcessImage, AWarningOfOneCallIsNotPartOfTheNextCallsError) {
  start_vips();
  // An Adobe marker naming colour transform 2, which libjpeg warns about and reads as YCbCr.
  const std::string plain_jpeg = jpeg(plain(40, 30, {10, 200, 30}));
  const std::string adobe = std::string("\xff\xee\0\x0e", 4) + "Adobe" + std::string("\0\x64\0\0\0\0\x02", 7);
  const std::string warned = plain_jpeg.substr(0, 2) + adobe + plain_jpeg.substr(2);
  ASSERT_TRUE(process_image(data_url(warned)));
  const std::string damaged = png(noise(300, 300));
  const std::string error = error_of(process_image(data_url(damaged.substr(0, damaged.size() / 2))));
  EXPECT_TRUE(error.starts_with("Failed to load image: ")) << error;
  EXPECT_EQ(error.find("Adobe"), std::string::npos) << error;
}

// A progressive JPEG is held whole as coefficients at any scale: libjpeg's memory cap, which the
// programs set at start-up to the decode limit, refuses one that needs more. Shown with a lower
// cap; a baseline JPEG of the same size needs no whole-picture buffer and passes.
TEST(ProcessImage, LibjpegsMemoryCapRefusesProgressiveJpegsThatNeedMore) {
  start_vips();
  const VImage picture = plain(1000, 1000, {40, 160, 220});
  const auto jpeg_of = [&](bool progressive) {
    return data_url(blob_bytes(picture.jpegsave_buffer(
        VImage::option()->set("interlace", progressive)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF))));
  };
  const std::string progressive = jpeg_of(true);
  const std::string baseline = jpeg_of(false);
  ::setenv("JPEGMEM", "1000", 1);  // a million bytes; the coefficients take six
  const std::string refused = error_of(process_image(progressive));
  const auto answer = process_image(baseline);
  limit_image_loaders();
  EXPECT_EQ(refused, "Failed to load image: the JPEG data could not be decoded");
  EXPECT_TRUE(answer) << answer.error();
  EXPECT_TRUE(process_image(progressive));
}

TEST(ProcessImage, ConcurrentCallsEachGetTheirOwnAnswer) {
  start_vips();
  const std::string good = data_url(png(plain(400, 300, {30, 200, 90})));
  const std::string bad = data_url(png(noise(300, 300)).substr(0, 2000));
  std::vector<std::expected<std::string, std::string>> answers(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] { answers[i] = process_image(i % 2 ? bad : good); });
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (i % 2) {
      EXPECT_TRUE(error_of(answers[i]).starts_with("Failed to load image: ")) << error_of(answers[i]);
    } else {
      const Thumbnail t = read_answer(answers[i]);
      EXPECT_EQ((ImageSize{t.width, t.height}), (ImageSize{200, 150}));
      expect_colour(t, {30, 200, 90}, 4.0, "good");
    }
  }
}

// A one-strip 16x16 8-bit grey TIFF, its strip last in the file: `strip` is what the file holds
// of the `declared` bytes the strip has, compressed by `compression`.
std::string grey_tiff(std::uint16_t compression, const std::string& strip, std::uint32_t declared) {
  const struct {
    std::uint16_t tag, type;  // type 3: 16 bits, 4: 32 bits
    std::uint32_t value;
  } entries[] = {{256, 3, 16},          {257, 3, 16}, {258, 3, 8},
                 {259, 3, compression}, {262, 3, 1},  {273, 4, 8 + 2 + 9 * 12 + 4},
                 {277, 3, 1},           {278, 3, 16}, {279, 4, declared}};
  std::string ifd = le16(std::size(entries));
  for (const auto& e : entries)
    ifd += le16(e.tag) + le16(e.type) + le32(1) + (e.type == 3 ? le16(e.value) + le16(0) : le32(e.value));
  return std::string("II*\0", 4) + le32(8) + ifd + le32(0) + strip;
}

// A 16x16 grey PNG whose IDAT chunks are whole but hold `keep` bytes of the compressed rows.
std::string grey_png_keeping(std::size_t keep) {
  std::string rows;
  for (int y = 0; y < 16; ++y) {
    rows.push_back('\0');
    for (int x = 0; x < 16; ++x) rows.push_back(static_cast<char>((x * 73 + y * 151) ^ (x * y)));
  }
  uLongf packed_length = compressBound(rows.size());
  std::string packed(packed_length, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_length, reinterpret_cast<const Bytef*>(rows.data()),
           rows.size());
  packed.resize(std::min<std::size_t>(packed_length, keep));
  return std::string("\x89PNG\r\n\x1a\n") + png_chunk("IHDR", be32(16) + be32(16) + std::string{8, 0, 0, 0, 0}) +
         png_chunk("IDAT", packed) + png_chunk("IEND", "");
}

// The image library's decoders report into one error buffer for the whole process, and some of
// them answered cut data with an error on one call and a black picture on the next: each picture
// here, alone or beside the others, must always get the same answer.
TEST(ProcessImage, EveryPictureHasOneAnswerWhateverRunsBesideIt) {
  start_vips();
  const std::string cut_jpeg = jpeg(noise(300, 300));
  std::string scrambled;
  for (int i = 0; i < 64; ++i) scrambled.push_back(static_cast<char>(i * 37 + 11));
  const auto damaged = [](const std::string& format) {
    return "Failed to load image: the " + format + " data could not be decoded";
  };
  const struct {
    const char* name;
    std::string bytes;
    std::string error;  // empty: a picture
  } cases[] = {
      {"jpeg cut in half", cut_jpeg.substr(0, cut_jpeg.size() / 2), damaged("JPEG")},
      {"png cut inside its data", grey_png_keeping(100), damaged("PNG")},
      {"png with an empty IDAT", grey_png_keeping(0), damaged("PNG")},
      {"tiff strip cut short", grey_tiff(1, std::string(64, '\x80'), 256), damaged("TIFF")},
      {"tiff lerc strip", grey_tiff(34887, scrambled, 64), damaged("TIFF")},
      {"tiff jbig strip", grey_tiff(34661, scrambled, 64), damaged("TIFF")},
      {"tiff zstd strip", grey_tiff(50000, scrambled, 64), damaged("TIFF")},
      {"whole png", grey_png_keeping(1000), ""},
  };
  std::vector<std::string> urls;
  std::vector<std::expected<std::string, std::string>> alone;
  for (const auto& c : cases) {
    urls.push_back(data_url(c.bytes));
    alone.push_back(process_image(urls.back()));
    if (c.error.empty()) {
      EXPECT_TRUE(alone.back()) << c.name << ": " << error_of(alone.back());
    } else {
      EXPECT_EQ(error_of(alone.back()), c.error) << c.name;
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(process_image(urls.back()), alone.back()) << c.name << " alone, call " << i;
  }
  // Eight at once, each going through every picture from a different starting point.
  constexpr std::size_t kThreads = 8;
  constexpr std::size_t kRounds = 4;
  std::vector<std::vector<std::expected<std::string, std::string>>> answers(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < kRounds * urls.size(); ++i)
        answers[t].push_back(process_image(urls[(t + i) % urls.size()]));
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < answers[t].size(); ++i) {
      const std::size_t which = (t + i) % urls.size();
      EXPECT_EQ(answers[t][i], alone[which]) << cases[which].name << " beside others: " << error_of(answers[t][i]);
    }
  }
}

// An animated WebP: a canvas of width x height, with one lossless 1x1 frame in its corner.
std::string animated_webp(std::uint32_t width, std::uint32_t height) {
  const std::string still =
      blob_bytes(plain(1, 1, {10, 20, 30, 255}).webpsave_buffer(VImage::option()->set("lossless", true)));
  const std::size_t at = still.find("VP8L");
  const std::string frame = still.substr(at, 8 + static_cast<unsigned char>(still[at + 4]));  // the whole VP8L chunk
  const auto le24 = [](std::uint32_t v) { return le32(v).substr(0, 3); };
  const auto chunk = [&](const char* type, const std::string& data) {
    return std::string(type, 4) + le32(static_cast<std::uint32_t>(data.size())) + data +
           (data.size() % 2 ? std::string(1, '\0') : "");
  };
  const std::string body =
      "WEBP" + chunk("VP8X", std::string("\x12\0\0\0", 4) + le24(width - 1) + le24(height - 1)) +
      chunk("ANIM", std::string(6, '\0')) +
      chunk("ANMF", le24(0) + le24(0) + le24(0) + le24(0) + le24(100) + std::string(1, '\0') + frame);
  return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// The loader decodes an animated WebP onto its canvas, however small its frames.
TEST(ProcessImage, AnimatedWebpsAreMeasuredByTheirCanvas) {
  start_vips();
  const struct {
    const char* name;
    std::string bytes;
    std::string error;  // empty: shrunk to `size`
    ImageSize size;
  } cases[] = {
      {"300x150 canvas", animated_webp(300, 150), "", {200, 100}},
      // 400 MB as a still picture; the loader holds two canvases.
      {"10000x10000 canvas", animated_webp(10000, 10000),
       "Failed to load image: the decoded picture would need more than 536870912 bytes of memory"},
      {"10001x1 canvas", animated_webp(10001, 1), "Image dimensions too large: 10001x1 (max: 10000x10000)"},
  };
  for (const auto& c : cases) {
    const auto answer = process_image(data_url(c.bytes, "image/webp"));
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(answer), c.error) << c.name;
      continue;
    }
    const Thumbnail t = read_answer(answer);
    EXPECT_EQ((ImageSize{t.width, t.height}), c.size) << c.name;
    expect_colour(t, {255, 255, 255}, 4.0, c.name);
  }
}

}  // namespace
}  // namespace tarvelo
