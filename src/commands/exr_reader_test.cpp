/*
 * Checks `read_exr_header` and `decode_exr` against OpenEXR files that the tests build in memory,
 * with no sample files on disk. The helpers write a picture, or just a header, through the OpenEXR
 * library into a string. `decode` then runs header and pixels through the reader, while `loader`
 * runs the same bytes through libvips as the reference. Both end in a `Picture`, so full-size
 * results are compared bit for bit and reduced ones against box means computed here. Other tests
 * damage, cut or overstate the bytes and check the error text. A test that calls `loader` has to
 * call `start_vips` first.
 */
#include "commands/exr_reader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>
#include <ImfVersion.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vips/vips8>

namespace tarvelo {
namespace {

using vips::VImage;

// The static local makes libvips start once per process, however many tests call this. A failed
// start is remembered, so a later caller reports it too. The function returns void because
// ASSERT_TRUE needs that.
void start_vips() {
  static const bool started = vips_init("tarvelo-tests") == 0;
  ASSERT_TRUE(started);
}

// Where the library writes a file: into a string.
class StringStream final : public Imf::OStream {
 public:
  // The library wants a file name for each stream, to use in its error texts; nothing on disk is
  // behind this one.
  StringStream() : Imf::OStream("memory") {}
  // Overwrites in place and grows the string only past its end, because the library seeks back to
  // fill in offsets after the pixels. With 100 bytes held and the position at 8, writing 16 bytes
  // replaces bytes 8 to 23 and the size stays 100.
  void write(const char c[], int n) override {
    const auto end = position_ + static_cast<std::size_t>(n);
    if (bytes.size() < end) bytes.resize(end);
    std::memcpy(bytes.data() + position_, c, static_cast<std::size_t>(n));
    position_ = end;
  }
  std::uint64_t tellp() override { return position_; }
  // Moves the position alone. A write beyond the current end fills the gap with zeros, through the
  // resize in `write`.
  void seekp(std::uint64_t position) override { position_ = static_cast<std::size_t>(position); }

  std::string bytes;

 private:
  std::size_t position_ = 0;
};

// Colours below 0 and above 1, alpha across 0 to 1 and beyond, and the values half holds at its
// edges, so that any conversion on the way shows.
Imf::Rgba sample(int x, int y) {
  // Repeating ramps in steps of 0.1 from -0.5, with other factors and another modulus for each
  // colour so that swapped channels or coordinates show. Red at (1, 1) is (7 + 3) % 29 = 10, which
  // gives 0.5; red reaches 2.3, green 1.1 and blue 1.7.
  const auto value = [&](int a, int b, int m) { return static_cast<float>((x * a + y * b) % m) / 10.0f - 0.5f; };
  Imf::Rgba p(value(7, 3, 29), value(5, 11, 17), value(13, 2, 23), static_cast<float>((x + 5 * y) % 13) / 10.0f);
  // Six of the 41 remainders replace one channel with a special value and leave the others alone.
  // Pixel (0, 0) has remainder 0, so even the smallest picture holds an infinite red.
  switch ((x * 31 + y * 17) % 41) {
    case 0: p.r = std::numeric_limits<float>::infinity(); break;
    case 1: p.g = -std::numeric_limits<float>::infinity(); break;
    case 2: p.b = std::numeric_limits<float>::quiet_NaN(); break;
    // The largest finite half.
    case 3: p.r = 65504.0f; break;
    // Half's steps here are 2^-24, about 6e-8, so the stored value is two steps, about 1.19e-7.
    case 4: p.g = 1e-7f; break;  // below half's normal numbers
    case 5: p.a = std::numeric_limits<float>::quiet_NaN(); break;
    default: break;
  }
  return p;
}

// Tile size in pixels and the kind of levels. An `ExrFile` that has this set is written in tiles
// instead of scan lines.
struct Tiles {
  int width = 8;
  int height = 8;
  Imf::LevelMode mode = Imf::ONE_LEVEL;
};

// An OpenEXR file written through the library's RGBA interface, pixels from `sample` at their
// coordinates in the data window.
struct ExrFile {
  // Odd sides leave cut blocks and tiles at the edges: in ZIP blocks of 16 lines, 37 rows make 16,
  // 16 and 5.
  int width = 23;
  int height = 37;
  // Coordinates of the data window's first pixel; they may be negative.
  int left = 0;
  int top = 0;
  Imf::RgbaChannels channels = Imf::WRITE_RGBA;
  Imf::Compression compression = Imf::ZIP_COMPRESSION;
  Imf::LineOrder line_order = Imf::INCREASING_Y;
  // Unset, the display window equals the data window.
  std::optional<Imath::Box2i> display;
  std::optional<Tiles> tiles;

  // Holds no channels yet: the RGBA output classes add those that `channels` asks for, while code
  // that uses this header directly has to insert its own.
  Imf::Header header() const {
    Imf::Header h(width, height);
    // Both corners of a window are inclusive, hence the - 1: left -4 and width 24 give columns -4
    // to 19.
    h.dataWindow() = Imath::Box2i({left, top}, {left + width - 1, top + height - 1});
    h.displayWindow() = display.value_or(h.dataWindow());
    h.compression() = compression;
    h.lineOrder() = line_order;
    return h;
  }

  // Samples are counted from the picture's own corner, not from `left` and `top`, so moving the
  // data window changes no pixel value.
  std::vector<Imf::Rgba> pixels() const {
    std::vector<Imf::Rgba> p(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) p[static_cast<std::size_t>(y) * width + x] = sample(x, y);
    return p;
  }

  // The frame buffer's origin, for pixels addressed by their coordinates.
  Imf::Rgba* origin(std::vector<Imf::Rgba>& p) const { return p.data() - left - static_cast<std::ptrdiff_t>(top) * width; }

  std::string bytes() const {
    StringStream out;
    // Has to outlive the writing below, as the frame buffer only points into it.
    std::vector<Imf::Rgba> p = pixels();
    // Each output file lives inside its branch, so its destructor has written the offset table
    // into `out` before the bytes are copied for the return.
    if (tiles) {
      Imf::TiledRgbaOutputFile file(out, header(), channels, tiles->width, tiles->height, tiles->mode);
      file.setFrameBuffer(origin(p), 1, static_cast<std::size_t>(width));
      // Smaller levels are written from the same pixels: only the first is ever read.
      for (int ly = 0; ly < file.numYLevels(); ++ly) {
        for (int lx = 0; lx < file.numXLevels(); ++lx) {
          // Mipmaps halve both sides together, so their levels exist only where both indices
          // agree; ripmaps halve each side on its own and have all the combinations.
          if (tiles->mode != Imf::RIPMAP_LEVELS && lx != ly) continue;
          if (!file.isValidLevel(lx, ly)) continue;
          // First and last tile are both inclusive, so the last is the count less one.
          file.writeTiles(0, file.numXTiles(lx) - 1, 0, file.numYTiles(ly) - 1, lx, ly);
        }
      }
    } else {
      Imf::RgbaOutputFile file(out, header(), channels);
      // The RGBA interface counts strides in pixels: 1 to the next column, `width` to the next
      // row. `Imf::Slice` counts them in bytes.
      file.setFrameBuffer(origin(p), 1, static_cast<std::size_t>(width));
      file.writePixels(height);
    }
    return out.bytes;
  }
};

// A file of the channels named, of one sample type, written through the general interface.
std::string exr_with_channels(Imf::PixelType type, const std::vector<std::string>& names, int width = 19, int height = 21) {
  Imf::Header header(width, height);
  for (const auto& name : names) header.channels().insert(name, Imf::Channel(type));
  const std::size_t count = static_cast<std::size_t>(width) * height;
  // Both kinds of samples are filled whatever `type` is; the choice of `base` below decides which
  // the library reads. The vectors stay unresized from here on, since the frame buffer keeps
  // pointers into them.
  std::vector<std::vector<float>> floats(names.size(), std::vector<float>(count));
  std::vector<std::vector<std::uint32_t>> integers(names.size(), std::vector<std::uint32_t>(count));
  Imf::FrameBuffer frame;
  for (std::size_t c = 0; c < names.size(); ++c) {
    for (std::size_t i = 0; i < count; ++i) {
      // Turns the running index back into coordinates: with width 19, index 40 is column 2 of row
      // 2.
      const Imf::Rgba p = sample(static_cast<int>(i) % width, static_cast<int>(i) / width);
      // The position in `names` picks the component, not the name itself: for {"R", "B"}, channel
      // B carries the green samples. From the fourth name on, it is alpha.
      const float v = c == 0 ? p.r : c == 1 ? p.g : c == 2 ? p.b : p.a;
      // Past half's largest value too, and not a multiple of any power of two half can hold.
      floats[c][i] = v * 1.0001f;
      // Goes past 65504, half's largest value, so a conversion through half would show: index 70
      // gives 68390, and index 72 wraps to 343. All of them stay below 2^24 and are exact as
      // floats.
      integers[c][i] = static_cast<std::uint32_t>(i * 977 % 70001);
    }
    char* base = type == Imf::UINT ? reinterpret_cast<char*>(integers[c].data()) : reinterpret_cast<char*>(floats[c].data());
    // Strides in bytes: a float and a 32-bit integer both take 4, so the same strides serve either
    // array.
    frame.insert(names[c], Imf::Slice(type, base, 4, 4 * static_cast<std::size_t>(width)));
  }
  StringStream out;
  Imf::OutputFile file(out, header);
  file.setFrameBuffer(frame);
  file.writePixels(height);
  return out.bytes;
}

// Two parts of different pictures: the first is the one read.
std::string two_parts() {
  // The parts differ in size, so reading the wrong one already fails on width and height.
  const ExrFile first{.width = 17, .height = 9};
  // Parts share their display window.
  const ExrFile second{.width = 5, .height = 4, .display = first.header().displayWindow()};
  std::vector<Imf::Header> headers{first.header(), second.header()};
  for (int i = 0; i < 2; ++i) {
    // A file of several parts needs a distinct name and a type in each header.
    headers[i].setName(i == 0 ? "first" : "second");
    headers[i].setType(Imf::SCANLINEIMAGE);
    // `ExrFile::header` brings no channels, and the general interface writes only those declared
    // here.
    headers[i].channels().insert("R", Imf::Channel(Imf::HALF));
    headers[i].channels().insert("A", Imf::Channel(Imf::HALF));
  }
  StringStream out;
  Imf::MultiPartOutputFile file(out, headers.data(), 2);
  for (int i = 0; i < 2; ++i) {
    const ExrFile& f = i == 0 ? first : second;
    std::vector<Imf::Rgba> p = f.pixels();
    Imf::FrameBuffer frame;
    // The slices point into interleaved `Rgba` pixels, so the step to the next sample is a whole
    // pixel, not one half. Starting at `p[0]` works because both data windows begin at (0, 0).
    frame.insert("R", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(&p[0].r), sizeof(Imf::Rgba), sizeof(Imf::Rgba) * f.width));
    frame.insert("A", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(&p[0].a), sizeof(Imf::Rgba), sizeof(Imf::Rgba) * f.width));
    Imf::OutputPart part(file, i);
    part.setFrameBuffer(frame);
    part.writePixels(f.height);
  }
  return out.bytes;
}

// Only the magic number, the version field and a header: what a file declares, without pixels.
std::string header_only(const Imf::Header& header, int flags = 0) {
  StringStream out;
  const int magic = Imf::MAGIC;
  // The low byte of this field is the version number; the flags, such as the one for tiles, sit in
  // the bits above it.
  const int version = Imf::EXR_VERSION | flags;
  out.write(reinterpret_cast<const char*>(&magic), 4);
  out.write(reinterpret_cast<const char*>(&version), 4);
  // Ends with the zero byte that closes the attribute list; one of the refusal cases removes just
  // that byte.
  header.writeTo(out, (flags & Imf::TILED_FLAG) != 0);
  return out.bytes;
}

// The header of `file` as the RGBA interface writes it, without pixels.
std::string header_only(const ExrFile& file) {
  Imf::Header header = file.header();
  // Inserted by hand, because no RGBA output file is there to add them.
  for (const char* name : {"R", "G", "B", "A"}) header.channels().insert(name, Imf::Channel(Imf::HALF));
  return header_only(header);
}

// Pixels row after row, four floats each. Colours have 1 as full light, but alpha is on a scale to
// 255, as libvips gives it for scRGB.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<float> samples;  // RGBA
};

// `picture` stays empty when the loader refuses the file. The other fields hold what libvips
// reports, so that the test can compare it with the constants in `ExrHeader`.
struct Loaded {
  std::optional<Picture> picture;
  int bands = 0;
  VipsBandFormat format = VIPS_FORMAT_NOTSET;
  VipsInterpretation interpretation = VIPS_INTERPRETATION_ERROR;
};

// What the image library's loader gives, read from a file as it only reads files.
Loaded loader(const std::string& bytes) {
  // Counter and process id together keep names apart, within this process and between test
  // processes running side by side.
  static std::atomic<int> files{0};
  const auto path = std::filesystem::temp_directory_path() /
                    ("tarvelo-exr-test-" + std::to_string(::getpid()) + "-" + std::to_string(files++) + ".exr");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the loader opens the path.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Loaded loaded;
  try {
    // libvips reads pixels only on demand. `copy_memory` forces the whole decode inside the `try`,
    // so damaged pixel data is caught here just like a bad header.
    const VImage image = VImage::openexrload(path.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL))
                             .copy_memory();
    loaded.bands = image.bands();
    loaded.format = image.format();
    loaded.interpretation = image.interpretation();
    std::size_t size = 0;
    // The buffer belongs to the caller, so its samples are copied out and it is released with
    // `g_free`.
    void* data = image.write_to_memory(&size);
    Picture p{image.width(), image.height(), std::vector<float>(size / sizeof(float))};
    std::memcpy(p.samples.data(), data, size);
    g_free(data);
    loaded.picture = std::move(p);
  } catch (const vips::VError&) {
    // libvips collects error texts in one shared buffer; emptying it keeps an expected refusal out
    // of later messages.
    vips_error_clear();
  }
  // Reached after success and after a caught refusal alike, when the image that read the file is
  // already gone.
  std::filesystem::remove(path);
  return loaded;
}

// On success `picture` is set and `error` is empty. `header` is also set when only the pixels
// failed, which tells the two stages apart.
struct Decoded {
  std::optional<Picture> picture;
  std::string error;
  std::optional<ExrHeader> header;
};

// Runs the reader's two steps in their order: the header is read first, because `decode_exr` takes
// it as an argument. An error in either step ends the run and becomes `error`. The default shrink
// of 1 keeps the full size.
Decoded decode(const std::string& bytes, int shrink = 1) {
  const auto header = read_exr_header(bytes);
  if (!header) return {std::nullopt, header.error(), std::nullopt};
  const auto picture = decode_exr(bytes, *header, shrink);
  if (!picture) return {std::nullopt, picture.error(), *header};
  Picture p{picture->width, picture->height, std::vector<float>(picture->size() / sizeof(float))};
  std::memcpy(p.samples.data(), picture->pixels.get(), picture->size());
  return {std::move(p), "", *header};
}

// Sample for sample, bit for bit, except that any not-a-number matches any other.
void expect_same_samples(const Picture& got, const Picture& expected) {
  // These have to stop the function, not merely report: the loop below indexes `expected` by the
  // size of `got`.
  ASSERT_EQ(got.width, expected.width);
  ASSERT_EQ(got.height, expected.height);
  ASSERT_EQ(got.samples.size(), expected.samples.size());
  int mismatches = 0;
  // Gives up after five mismatches, so that a wholly wrong picture does not flood the output.
  for (std::size_t i = 0; i < got.samples.size() && mismatches < 5; ++i) {
    const float a = got.samples[i], b = expected.samples[i];
    // Comparing the bits also tells 0 from -0, which == would not. Not-a-number needs its own test
    // because its payload bits may differ.
    if ((std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b)) continue;
    ++mismatches;
    ADD_FAILURE() << "sample " << i % 4 << " of pixel " << i / 4 << ": " << a << ", the loader gave " << b;
  }
}

// Lets a case state just what differs from the default file.
ExrFile with(auto change) {
  ExrFile f;
  change(f);
  return f;
}

// Each case varies one property of the file, or a few that belong together, and libvips decides
// the expected result; no expected samples are written down here.
TEST(ExrReader, GivesTheLoadersSamplesAndSize) {
  start_vips();
  // Luminance and chroma are sampled every second pixel: even sides and origin.
  const auto chroma = [](Imf::RgbaChannels channels) {
    return with([&](ExrFile& f) {
      f.channels = channels;
      f.width = 24;
      f.height = 38;
      f.left = -4;
      f.top = 6;
    });
  };
  const auto compressed = [](Imf::Compression c) { return with([&](ExrFile& f) { f.compression = c; }); };
  const auto tiled = [](Tiles t) { return with([&](ExrFile& f) { f.tiles = t; }); };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"RGBA", ExrFile{}.bytes()},
      {"RGB: opaque", with([](ExrFile& f) { f.channels = Imf::WRITE_RGB; }).bytes()},
      {"Y: grey", with([](ExrFile& f) { f.channels = Imf::WRITE_Y; }).bytes()},
      {"YA", with([](ExrFile& f) { f.channels = Imf::WRITE_YA; }).bytes()},
      {"A only", with([](ExrFile& f) { f.channels = Imf::WRITE_A; }).bytes()},
      {"luminance and chroma", chroma(Imf::WRITE_YC).bytes()},
      {"luminance, chroma and alpha", chroma(Imf::WRITE_YCA).bytes()},
      {"data window away from 0", with([](ExrFile& f) { f.left = -7, f.top = 1000; }).bytes()},
      {"display window larger", with([](ExrFile& f) { f.display = Imath::Box2i({-50, -50}, {300, 200}); }).bytes()},
      {"display window smaller, elsewhere",
       with([](ExrFile& f) { f.left = 10, f.top = 20, f.display = Imath::Box2i({0, 0}, {4, 3}); }).bytes()},
      {"decreasing y", with([](ExrFile& f) { f.line_order = Imf::DECREASING_Y; }).bytes()},
      {"one row", with([](ExrFile& f) { f.height = 1; }).bytes()},
      {"one column", with([](ExrFile& f) { f.width = 1; }).bytes()},
      {"uncompressed", compressed(Imf::NO_COMPRESSION).bytes()},
      {"RLE", compressed(Imf::RLE_COMPRESSION).bytes()},
      {"ZIP a line", compressed(Imf::ZIPS_COMPRESSION).bytes()},
      {"PIZ", compressed(Imf::PIZ_COMPRESSION).bytes()},
      {"PXR24", compressed(Imf::PXR24_COMPRESSION).bytes()},
      {"B44", compressed(Imf::B44_COMPRESSION).bytes()},
      {"B44A", compressed(Imf::B44A_COMPRESSION).bytes()},
      {"DWAA", compressed(Imf::DWAA_COMPRESSION).bytes()},
      // Blocks of 256 lines: one whole, one cut by the picture's end.
      {"DWAB", with([](ExrFile& f) { f.compression = Imf::DWAB_COMPRESSION, f.height = 300, f.width = 9; }).bytes()},
      {"tiles", tiled({}).bytes()},
      {"tiles larger than the picture", tiled({64, 64}).bytes()},
      {"tiles narrow and tall", tiled({3, 40}).bytes()},
      {"tiles, levels", tiled({4, 4, Imf::MIPMAP_LEVELS}).bytes()},
      {"tiles, levels in x and y", tiled({4, 4, Imf::RIPMAP_LEVELS}).bytes()},
      {"tiles, grey, away from 0",
       with([](ExrFile& f) { f.tiles = Tiles{5, 7}, f.channels = Imf::WRITE_Y, f.left = 3, f.top = -9; }).bytes()},
      {"float channels", exr_with_channels(Imf::FLOAT, {"R", "G", "B", "A"})},
      {"32-bit integer channels", exr_with_channels(Imf::UINT, {"R", "G", "B"})},
      {"float grey", exr_with_channels(Imf::FLOAT, {"Y"})},
      {"red and blue only", exr_with_channels(Imf::HALF, {"R", "B"})},
      {"channels of a layer only", exr_with_channels(Imf::HALF, {"diffuse.R", "diffuse.G", "diffuse.B"})},
      {"two parts", two_parts()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference comes first: a case that libvips itself cannot read would prove nothing, so
    // the test stops there.
    const Loaded expected = loader(c.bytes);
    ASSERT_TRUE(expected.picture);
    const Decoded got = decode(c.bytes);
    ASSERT_TRUE(got.picture) << got.error;
    // What the caller checks the size by, and labels the pixels as.
    EXPECT_EQ(got.header->width, static_cast<std::uint32_t>(expected.picture->width));
    EXPECT_EQ(got.header->height, static_cast<std::uint32_t>(expected.picture->height));
    EXPECT_EQ(ExrHeader::decoded_bands(), expected.bands);
    EXPECT_EQ(expected.format, VIPS_FORMAT_FLOAT);
    // Four bands of 4-byte floats: 16 bytes a pixel.
    EXPECT_EQ(ExrHeader::decoded_bytes_per_pixel(), expected.bands * vips_format_sizeof(expected.format));
    EXPECT_EQ(expected.interpretation, VIPS_INTERPRETATION_scRGB);
    expect_same_samples(*got.picture, *expected.picture);
  }
}

// The mean of each box, in linear light, samples within 0 to 1 and colours weighted by alpha.
Picture box_means(const Picture& full, int shrink) {
  // Rounds up, so leftover columns and rows get a box of their own: 23 columns by 7 make (23 + 6)
  // / 7 = 4 boxes, of 7, 7, 7 and 2.
  Picture out{(full.width + shrink - 1) / shrink, (full.height + shrink - 1) / shrink, {}};
  // Not-a-number is handled apart because clamp would pass it through and spoil the whole sum;
  // infinities clamp to 0 or 1.
  const auto unit = [](float v) { return std::isnan(v) ? 0.0 : std::clamp<double>(v, 0, 1); };
  for (int j = 0; j < out.height; ++j) {
    for (int i = 0; i < out.width; ++i) {
      double weighted[3]{}, plain[3]{}, alpha = 0, n = 0;
      // The upper bound cuts the last boxes at the picture's edge, and `n` then counts only the
      // pixels really there.
      for (int y = j * shrink; y < std::min(full.height, (j + 1) * shrink); ++y) {
        for (int x = i * shrink; x < std::min(full.width, (i + 1) * shrink); ++x) {
          const float* p = &full.samples[(static_cast<std::size_t>(y) * full.width + x) * 4];
          // Brings alpha from its scale of 255 to 0 to 1 before clipping.
          const double a = unit(p[3] / 255);
          for (int c = 0; c < 3; ++c) {
            weighted[c] += a * unit(p[c]);
            plain[c] += unit(p[c]);
          }
          alpha += a;
          ++n;
        }
      }
      // With no alpha in the box the weighted mean would be 0 / 0, so the plain mean stands in.
      for (int c = 0; c < 3; ++c) out.samples.push_back(static_cast<float>(alpha > 0 ? weighted[c] / alpha : plain[c] / n));
      // Alpha is averaged over every pixel of the box, transparent ones included, and put back on
      // the scale of 255.
      out.samples.push_back(static_cast<float>(255 * alpha / n));
    }
  }
  return out;
}

// Allows a small difference, unlike `expect_same_samples`, since sums of floats depend on how they
// are rounded and in what order they are added.
void expect_near_samples(const Picture& got, const Picture& expected) {
  ASSERT_EQ(got.width, expected.width);
  ASSERT_EQ(got.height, expected.height);
  for (std::size_t i = 0; i < got.samples.size(); ++i)
    ASSERT_NEAR(got.samples[i], expected.samples[i], 1e-4) << "sample " << i % 4 << " of pixel " << i / 4;
}

// The reader's own full-size picture is the starting point, so this test covers the reduction
// alone; the full-size samples are held against libvips in the test above.
TEST(ExrReader, ShrinksByTheMeanOfEachBox) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      // 23 x 37 in blocks of 16 rows: boxes cross the blocks, and the last ones are cut.
      {"RGBA", ExrFile{}.bytes()},
      {"grey, away from 0", with([](ExrFile& f) { f.channels = Imf::WRITE_Y, f.left = -3, f.top = 11; }).bytes()},
      {"tiles", with([](ExrFile& f) { f.tiles = Tiles{5, 6}; }).bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded full = decode(c.bytes);
    ASSERT_TRUE(full.picture) << full.error;
    // 40 exceeds both sides, so the whole picture falls into one box; 16 leaves 2 x 3 pixels, with
    // the last column and row cut.
    for (const int shrink : {2, 3, 7, 16, 40}) {
      SCOPED_TRACE(shrink);
      const Decoded reduced = decode(c.bytes, shrink);
      ASSERT_TRUE(reduced.picture) << reduced.error;
      expect_near_samples(*reduced.picture, box_means(*full.picture, shrink));
    }
  }
}

// Expected values worked out by hand, independent of `box_means`. For a quarter-opaque red beside
// a three-quarter-opaque blue, the weights 0.25 and 0.75 add up to 1, so the colour is (0.25, 0,
// 0.75) and alpha is 255 * 1 / 2 = 127.5.
TEST(ExrReader, BoxesWeighColoursByAlphaAndClipFirst) {
  // One row of two pixels, reduced to one.
  const auto pair = [](Imf::Rgba a, Imf::Rgba b) {
    Imf::Header h(2, 1);
    std::vector<Imf::Rgba> p{a, b};
    StringStream out;
    Imf::RgbaOutputFile file(out, h, Imf::WRITE_RGBA);
    file.setFrameBuffer(p.data(), 1, 2);
    file.writePixels(1);
    return out.bytes;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    Imf::Rgba a, b;
    // RGBA of the single resulting pixel, alpha on the scale of 255.
    std::vector<float> expected;
  } cases[] = {
      // Red at half alpha, not a half-transparent brown.
      {"opaque red beside transparent green", {1, 0, 0, 1}, {0, 1, 0, 0}, {1, 0, 0, 127.5f}},
      {"all transparent: the plain mean", {1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}},
      {"quarter and three quarters", {1, 0, 0, 0.25f}, {0, 0, 1, 0.75f}, {0.25f, 0, 0.75f, 127.5f}},
      // A highlight far above 1 would otherwise light the whole box.
      {"beyond 1 and below 0", {8, -3, 0.5f, 1}, {0, 0, 0.25f, 1}, {0.5f, 0, 0.375f, 255}},
      {"alpha beyond 1", {1, 1, 1, 4}, {0, 0, 0, 0}, {1, 1, 1, 127.5f}},
      {"infinities and nothing", {inf, -inf, nan, 1}, {0, 0, 0, 1}, {0.5f, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A shrink of 2 puts both pixels into one box, cut to a single row.
    const Decoded d = decode(pair(c.a, c.b), 2);
    ASSERT_TRUE(d.picture) << d.error;
    expect_near_samples(*d.picture, Picture{1, 1, c.expected});
  }
}

// `bytes` with the byte at `at` changed.
std::string flipped(std::string bytes, std::size_t at) {
  // Inverting all the bits guarantees a different byte, whatever was there.
  bytes[at] = static_cast<char>(~bytes[at]);
  return bytes;
}

// Low byte first, as OpenEXR stores its integers: 101 becomes 65 00 00 00 in hexadecimal.
std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// The bytes of a file that starts with an attribute of `size` declared bytes, `held` of them there.
std::string first_attribute(std::uint32_t size, std::size_t held) {
  // Keeps the first 8 bytes, magic number and version, then appends name, type, size and value.
  // The length 16 is spelled out because the text holds zero bytes, at which a plain literal would
  // end. The size field therefore covers bytes 24 to 27, and a cut at 26 splits it.
  return ExrFile{}.bytes().substr(0, 8) + std::string("comments\0string\0", 16) + le32(size) + std::string(held, 'x');
}

std::string with_version(std::string bytes, int version) {
  // The version field follows the 4 bytes of the magic number.
  std::memcpy(bytes.data() + 4, &version, 4);
  return bytes;
}

// Covers both stages: most cases fail while the header is read, the last three only when the
// pixels are decoded.
TEST(ExrReader, RefusesBadHeadersAndDamagedData) {
  start_vips();
  const std::string good = ExrFile{}.bytes();
  const std::string declared = header_only(ExrFile{});
  Imf::Header deep(4, 4);
  deep.setType(Imf::DEEPSCANLINE);
  // Has no tile description, which contradicts the tiled flag it is written with below.
  Imf::Header no_tiles(4, 4);
  const struct {
    const char* name;
    std::string bytes;
    std::string error;  // its start
    bool loader_asked = true;  // whether the loader is asked too, to refuse the same
  } cases[] = {
      {"empty", "", "not an OpenEXR file"},
      {"not OpenEXR", "BM" + good.substr(2), "not an OpenEXR file"},
      {"magic number only", good.substr(0, 4), "OpenEXR header is truncated"},
      {"version 1", with_version(good, 1), "unsupported OpenEXR version 1"},
      {"unknown flags", with_version(good, 2 | 0x10000), "unsupported OpenEXR version flags"},
      {"header cut", good.substr(0, 40), "OpenEXR header is truncated"},
      {"no end of the header", declared.substr(0, declared.size() - 1), "OpenEXR header is truncated"},
      // The library would reserve what an attribute declares before reading it: the loader fills
      // 2 GB for this one (and takes half a minute).
      {"attribute of 2 GB declared", first_attribute(0x7fffffff, 100), "OpenEXR header is truncated", false},
      {"attribute of 4 GB declared", first_attribute(0xffffffff, 100), "OpenEXR header is truncated"},
      {"attribute one byte short", first_attribute(101, 100), "OpenEXR header is truncated"},
      {"attribute name without its end", good.substr(0, 8) + "comments", "OpenEXR header is truncated"},
      {"attribute size cut", first_attribute(0, 0).substr(0, 26), "OpenEXR header is truncated"},
      {"not a header after the attributes", first_attribute(3, 3) + '\0', "invalid OpenEXR header: "},
      {"deep", header_only(deep, Imf::NON_IMAGE_FLAG), "OpenEXR deep pictures are not supported"},
      {"tiled without tiles", header_only(no_tiles, Imf::TILED_FLAG), "invalid OpenEXR header: "},
      // Checked when decoding, after the caller's checks of the size.
      {"no offsets", declared, "invalid OpenEXR data: "},
      {"last byte cut", good.substr(0, good.size() - 1), "invalid OpenEXR data: "},
      {"compressed data damaged", flipped(good, good.size() - 20), "invalid OpenEXR data: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.bytes);
    EXPECT_FALSE(d.picture);
    // Only the start is compared, since text from the library may follow the fixed prefix.
    EXPECT_TRUE(d.error.starts_with(c.error)) << d.error;
    if (c.loader_asked) {
      EXPECT_FALSE(loader(c.bytes).picture);
    }
  }
}

// Tries every length from 0 up to one byte short, so a cut falls in each field of the file. Each
// length means a decode of its own, which is why the pictures are tiny.
TEST(ExrReader, EveryCutIsAnError) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"scan lines", with([](ExrFile& f) { f.width = 6, f.height = 20; }).bytes()},
      {"uncompressed", with([](ExrFile& f) { f.width = 3, f.height = 5, f.compression = Imf::NO_COMPRESSION; }).bytes()},
      {"tiles", with([](ExrFile& f) { f.width = 6, f.height = 9, f.tiles = Tiles{4, 4}; }).bytes()},
      {"luminance and chroma",
       with([](ExrFile& f) { f.width = 4, f.height = 6, f.channels = Imf::WRITE_YC; }).bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole file has to decode first, or the failures below would say nothing about the cuts.
    ASSERT_TRUE(decode(c.bytes).picture);
    for (std::size_t size = 0; size < c.bytes.size(); ++size) {
      const Decoded d = decode(c.bytes.substr(0, size));
      ASSERT_FALSE(d.picture) << "cut at " << size << " of " << c.bytes.size();
      ASSERT_FALSE(d.error.empty());
    }
  }
}

// Succeeds on a header with nothing after it, so a caller can judge the size before any pixel data
// is touched.
TEST(ExrReader, HeaderTellsTheSizeBeforeAnyPixelIsRead) {
  // 10000 x 10000 declared, no offsets nor pixels at all.
  const std::string bytes = header_only(with([](ExrFile& f) { f.width = 10000, f.height = 10000, f.left = -5; }));
  const auto header = read_exr_header(bytes);
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(header->width, 10000u);
  EXPECT_EQ(header->height, 10000u);
  EXPECT_EQ(ExrHeader::decoded_bytes_per_pixel(), 16u);
  // The largest window the library takes: within half the range of int either side.
  constexpr int kEdge = std::numeric_limits<int>::max() / 2 - 1;
  Imf::Header largest(1, 1);
  largest.channels().insert("Y", Imf::Channel(Imf::HALF));
  // `kEdge` is 2147483647 / 2 - 1 = 1073741822, and the window is inclusive on both sides: 2 *
  // 1073741822 + 1 = 2147483645 columns and rows.
  largest.dataWindow() = Imath::Box2i({-kEdge, -kEdge}, {kEdge, kEdge});
  largest.displayWindow() = largest.dataWindow();
  const auto huge = read_exr_header(header_only(largest));
  ASSERT_TRUE(huge) << huge.error();
  EXPECT_EQ(huge->width, 2147483645u);
  EXPECT_EQ(huge->height, 2147483645u);
}

TEST(ExrReader, RefusesWhatTheLibraryWouldHoldTooMuchFor) {
  // `change` receives both header and flags, because a tiled file needs its flag in the version
  // field as well as a tile description in the header.
  const auto declared = [](int width, int height, auto change) {
    Imf::Header h(width, height);
    int flags = 0;
    change(h, flags);
    return header_only(h, flags);
  };
  // What counts is how much has to be held at once, not just the picture's size. A ZIP block has
  // 16 rows, so 30 float channels at 10000 columns take 10000 * 120 * 16 = 19200000 bytes; a DWAB
  // block has 256 rows, and the same channels take 307200000, past the limit of 134217728.
  const auto channels = [](int count, Imf::PixelType type, Imf::Compression c) {
    return [=](Imf::Header& h, int&) {
      h.compression() = c;
      for (int i = 0; i < count; ++i) h.channels().insert("layer" + std::to_string(i) + ".Z", Imf::Channel(type));
    };
  };
  // One tile of 10000 x 10000 halves is 200000000 bytes, while one of 256 x 256 is 131072.
  const auto tiles = [](unsigned x, unsigned y, Imf::LevelMode mode = Imf::ONE_LEVEL) {
    return [=](Imf::Header& h, int& flags) {
      h.channels().insert("R", Imf::Channel(Imf::HALF));
      h.setTileDescription(Imf::TileDescription(x, y, mode));
      flags = Imf::TILED_FLAG;
    };
  };
  // 2^30 - 2 columns: a single row of halves is already about 2 GB.
  constexpr int kWide = (1 << 30) - 2;
  const struct {
    const char* name;
    std::string bytes;
    bool refused;
  } cases[] = {
      // The caller refuses pictures this large at any height above 3355 rows, but not by their width.
      {"RGBA, 10000 wide, DWAB", declared(10000, 10000, channels(4, Imf::HALF, Imf::DWAB_COMPRESSION)), false},
      {"float RGBA, 5792 wide, DWAB", declared(5792, 5792, channels(4, Imf::FLOAT, Imf::DWAB_COMPRESSION)), false},
      {"RGBA, 10000 wide, tiles of 256", declared(10000, 10000, tiles(256, 256)), false},
      {"RGBA, 10000 wide, tiles of 16, all levels", declared(10000, 10000, tiles(16, 16, Imf::RIPMAP_LEVELS)), false},
      {"30 float channels, ZIP", declared(10000, 10000, channels(30, Imf::FLOAT, Imf::ZIP_COMPRESSION)), false},
      {"30 float channels, DWAB", declared(10000, 10000, channels(30, Imf::FLOAT, Imf::DWAB_COMPRESSION)), true},
      {"thousands of channels", declared(5000, 10, channels(5000, Imf::HALF, Imf::NO_COMPRESSION)), true},
      {"one tile the size of the picture", declared(10000, 10000, tiles(10000, 10000)), true},
      {"tiles of a pixel", declared(10000, 10000, tiles(1, 1)), true},
      {"tiles millions of rows tall", declared(100, 100, tiles(1, 1u << 24)), true},
      {"a row billions wide", declared(kWide, 1, channels(1, Imf::HALF, Imf::NO_COMPRESSION)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shrinking by 40 makes the result small, 250 x 250 pixels for the 10000 x 10000 cases, so the
    // result's own size is not what decides.
    const Decoded d = decode(c.bytes, 40);
    // No case has pixel data, so none can decode. The accepted ones fail later with another error,
    // and only the text tells them from the refused ones.
    EXPECT_FALSE(d.picture);
    EXPECT_EQ(d.error.starts_with("OpenEXR picture would need more than 134217728 bytes of memory to decode"), c.refused)
        << d.error;
  }
}

TEST(ExrReader, RefusesAShrinkBelowOne) {
  const std::string bytes = ExrFile{}.bytes();
  const auto header = read_exr_header(bytes);
  ASSERT_TRUE(header);
  // File and header are both good, so the shrink is the only thing left to refuse.
  EXPECT_FALSE(decode_exr(bytes, *header, 0));
}

}  // namespace
}  // namespace tarvelo
