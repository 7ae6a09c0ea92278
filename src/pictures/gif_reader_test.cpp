/*
 * Checks the GIF reader against files built in memory, comparing errors, sizes, bands and pixels.
 * An LZW stream comes from `codes` or `lzw`, `GifImage` wraps it in the blocks of a frame, and
 * `GifFile` adds the header, the global colour table and the trailer. `our_decode` and
 * `library_load` turn such bytes into the same `Picture` struct, and `difference` tells two of
 * them apart in words. The expected picture is libvips's own reading of the bytes, a drawing in
 * letters, or box means worked out the slow way from the full-size decode. libvips has to be
 * started before `library_load` runs, so the tests that use it call `start_vips` first, directly
 * or through `expect_same_as_library`.
 */
#include "pictures/gif_reader.h"
#include "pictures/picture_test_support.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

namespace tarvelo {
namespace {

using picture_tests::blob_bytes;
using picture_tests::le16;
using picture_tests::start_vips;

using vips::VError;
using vips::VImage;
using namespace std::string_literals;

// ---------------------------------------------------------------------------------------------
// GIF files built block by block, so that a test can make what no writer makes.

using Colour = std::array<int, 3>;

// LZW codes packed least significant bit first, as GIF packs them.
class BitPacker {
 public:
  // The new code goes above the bits still waiting, and whole bytes leave from the bottom. With
  // 3-bit codes 4, 0, 6 and 5: the first three make 0x184, which writes 0x84 and leaves one bit
  // set; 5 then goes above it, leaving 0x0b in 4 bits. `code` must fit in `bits`, as nothing masks
  // it and spare high bits would mix with the next code.
  void put(unsigned code, int bits) {
    acc_ |= std::uint64_t{code} << count_;
    count_ += bits;
    for (; count_ >= 8; count_ -= 8, acc_ >>= 8) bytes_ += static_cast<char>(acc_ & 255);
  }
  // Pads an unfinished last byte with zero bits, without changing the packer. The padding matters
  // when a stream has no end code: if it is as long as a code, a reader takes it for code 0.
  std::string bytes() const { return count_ > 0 ? bytes_ + static_cast<char>(acc_ & 255) : bytes_; }

 private:
  std::string bytes_;
  // Fewer than 8 bits wait here between calls, so there is ample room for the next code.
  std::uint64_t acc_ = 0;
  int count_ = 0;
};

// Codes of the given sizes, for streams no encoder writes.
std::string codes(std::initializer_list<std::pair<unsigned, int>> list) {
  BitPacker packer;
  for (const auto& [code, bits] : list) packer.put(code, bits);
  return packer.bytes();
}

// Choices of the encoder that leave the decoded pixels the same but change the codes a reader
// meets on the way.
struct LzwOptions {
  bool clear_first = true;
  bool clear_when_full = true;  // else the full table is kept, and codes stay at 12 bits
  // 0 means no extra clear, because `lzw` compares it with a count that is already at least 1.
  // That count is not reset by a clear, so the extra clear comes once.
  int clear_after = 0;          // an extra clear after this many codes
  bool end_code = true;
};

// A real LZW encoder, so that long streams grow their codes and fill the table as writers do.
std::string lzw(const std::vector<int>& indexes, int code_size, LzwOptions options = {}) {
  // Codes below `clear` are literals, `clear + 1` is the end code and `clear + 2` the first table
  // entry: for code size 2 these are 4, 5 and 6.
  const unsigned clear = 1u << code_size;
  // Maps a string already in the table, given by its code, and the index that follows it to the
  // code of the longer string.
  std::map<std::pair<unsigned, int>, unsigned> table;
  unsigned next = clear + 2;
  int bits = code_size + 1;
  BitPacker packer;
  // The clear is written at the width in force, before the width falls back, because a reader
  // still expects the grown width when it meets it.
  const auto restart = [&] {
    packer.put(clear, bits);
    table.clear();
    next = clear + 2;
    bits = code_size + 1;
  };
  if (options.clear_first) packer.put(clear, bits);
  // The code of the longest string matched so far and not yet written. It is empty only until the
  // first index is seen.
  std::optional<unsigned> string;
  int written = 0;
  for (const int index : indexes) {
    if (!string) {
      string = static_cast<unsigned>(index);
      continue;
    }
    // The longer string is known too, so nothing is written yet. For 0 1 0 1 0 at code size 2: 0
    // is written and (0,1) becomes 6, 1 is written and (1,0) becomes 7, then 0 1 is found as 6 and
    // written once 0 follows it.
    if (const auto found = table.find({*string, index}); found != table.end()) {
      string = found->second;
      continue;
    }
    packer.put(*string, bits);
    ++written;
    // Past 4096 entries a 12-bit code could name no more, so a full table that is kept stops
    // growing and is only looked up.
    if (next < 4096) {
      table[{*string, index}] = next++;
      // The width grows once an entry exists that needs it, not when the next one will: at code
      // size 2 it goes from 3 to 4 bits when entry 8 is made and `next` is 9. A reader makes its
      // entries one code later, so it has just made entry 7 at that point.
      if (next > (1u << bits) && bits < 12) ++bits;
    }
    // The pending string is now a single literal. That has to be set before the restart below,
    // since a longer string's code would mean nothing after the table is emptied.
    string = static_cast<unsigned>(index);
    if ((options.clear_when_full && next == 4096) || written == options.clear_after) restart();
  }
  // The last string is still pending when the indexes run out. With no indexes there is none, and
  // the stream holds just its clear and end codes, if asked for.
  if (string) packer.put(*string, bits);
  if (options.end_code) packer.put(clear + 1, bits);
  return packer.bytes();
}

// Cuts the data into blocks of at most 255 bytes, each after its length byte, and ends with a
// block of length 0. 600 bytes become blocks of 255, 255 and 90; empty data becomes the terminator
// alone.
std::string sub_blocks(const std::string& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    out += static_cast<char>(n) + data.substr(at, n);
  }
  return out + '\0';
}

// The table's bytes, padded to the next power of two; its size field.
std::pair<std::string, int> colour_table(std::vector<Colour> table) {
  // The size field stands for 2 << bits entries, so the smallest table has two. Three colours give
  // a field of 1 and four entries, the last of them black; 256 colours give 7.
  int bits = 0;
  while ((2u << bits) < table.size()) ++bits;
  table.resize(2u << bits, Colour{});
  std::string bytes;
  for (const Colour& c : table) bytes += {static_cast<char>(c[0]), static_cast<char>(c[1]), static_cast<char>(c[2])};
  return {bytes, bits};
}

// One frame and the blocks that come with it. Nothing is checked for consistency, so a test can
// declare a size, a code size or a transparent index that does not match the data.
struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<Colour> local;
  std::optional<int> transparent;  // in a graphic control extension
  int code_size = 8;
  std::vector<int> indexes;  // in the order they are stored
  LzwOptions options;
  // An empty string counts as set: it gives a frame with no LZW data at all, whereas leaving this
  // unset encodes `indexes`.
  std::optional<std::string> data;  // the LZW stream as it is, instead of `indexes` encoded
  std::string before;               // blocks before the descriptor (after the graphic control)

  std::string bytes() const {
    std::string s;
    // The graphic control extension: introducer 0x21, label 0xf9, size 4, a flag byte whose lowest
    // bit announces a transparent index, two bytes of delay, the index, and the terminator. The
    // `s` suffix keeps the zero bytes, at which a plain literal would end.
    if (transparent) s += "\x21\xf9\x04\x01\x00\x00"s + static_cast<char>(*transparent) + '\0';
    // The comma, 0x2c, marks the image descriptor, which takes 10 bytes up to and including the
    // flags.
    s += before + ',' + le16(left) + le16(top) + le16(width) + le16(height);
    int flags = interlaced ? 0x40 : 0;
    std::string table;
    if (!local.empty()) {
      const auto [bytes, bits] = colour_table(local);
      table = bytes;
      // Bit 7 announces a local table and the low three bits hold its size field; bit 6, set
      // above, marks interlacing.
      flags |= 0x80 | bits;
    }
    s += static_cast<char>(flags) + table + static_cast<char>(code_size);
    return s + sub_blocks(data ? *data : lzw(indexes, code_size, options));
  }
};

// A whole file: header, global colour table, frames in order, trailer. It is an aggregate, so the
// tests fill it by position and then change single members.
struct GifFile {
  int width = 0, height = 0;
  std::vector<Colour> global;
  std::vector<GifImage> images;
  // A string and not a byte, so that a test can put other blocks, or stray bytes, after the last
  // frame.
  std::string trailer = ";";

  std::string bytes() const {
    std::string s = "GIF89a" + le16(width) + le16(height);
    int flags = 0;
    std::string table;
    if (!global.empty()) {
      const auto [bytes, bits] = colour_table(global);
      table = bytes;
      // Bit 7 announces a global table, the low three bits hold its size field, and bits 4 to 6
      // repeat that field as the colour resolution. For four colours the byte is 0x91.
      flags = 0x80 | bits | (bits << 4);
    }
    // The two zeros are the background index and the aspect ratio. They complete a 13-byte header,
    // a length that the tests on cut files count on.
    s += static_cast<char>(flags) + "\0\0"s + table;
    for (const GifImage& image : images) s += image.bytes();
    return s + trailer;
  }
};

// Four colours need no padding and take 12 bytes, so in a file with this global table the first
// frame's blocks start at byte 25.
const std::vector<Colour> kFour{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Indexes 0 1 2 3 0 1 ... over the frame.
GifImage counting(int width, int height, int left = 0, int top = 0) {
  GifImage image;
  image.left = left;
  image.top = top;
  image.width = width;
  image.height = height;
  image.code_size = 2;
  // The count runs on from row to row instead of starting again: a frame 3 wide has rows 0 1 2 and
  // 3 0 1, which are r g b and w r g in the colours of `kFour`.
  for (int i = 0; i < width * height; ++i) image.indexes.push_back(i % 4);
  return image;
}

// The frame keeps its own size and offset, so it need not match the screen size given here.
GifFile one_frame(int width, int height, GifImage image) { return {width, height, kFour, {std::move(image)}}; }

GifFile counting_file(int width, int height) { return one_frame(width, height, counting(width, height)); }

// The standard fixes the output of `std::mt19937`, and the remainder is plain arithmetic, so a
// seed gives the same indexes on every platform. A standard distribution would not promise that.
std::vector<int> random_indexes(std::size_t count, int colours, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<int> indexes(count);
  for (int& i : indexes) i = static_cast<int>(random() % static_cast<unsigned>(colours));
  return indexes;
}

std::vector<Colour> spread_palette(int colours) {
  std::vector<Colour> palette;
  palette.reserve(static_cast<std::size_t>(colours));
  // 37 and 101 are odd, so up to 256 colours no two entries share a value in any band: a wrongly
  // chosen entry shows in all three. Entry 0 is 0,255,0 and entry 1 is 37,254,101.
  for (int i = 0; i < colours; ++i) palette.push_back({i * 37 % 256, 255 - i, i * 101 % 256});
  return palette;
}

// A frame of random indexes over a palette of that many colours.
GifFile random_file(int width, int height, int code_size, LzwOptions options = {}, bool interlaced = false) {
  // A colour table holds at most 256 colours, so at code sizes 9 to 11 the indexes still stay
  // below 256 and the higher literals go unused.
  const int colours = std::min(256, 1 << code_size);
  GifImage image;
  image.width = width;
  image.height = height;
  image.code_size = code_size;
  // The code size is also the seed: files of one size and code size hold the same indexes,
  // whatever the options, and differ just in how these are coded or in their row order.
  image.indexes = random_indexes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colours,
                                 static_cast<unsigned>(code_size));
  image.options = options;
  image.interlaced = interlaced;
  return {width, height, spread_palette(colours), {image}};
}

// ---------------------------------------------------------------------------------------------
// Both readers, side by side.

struct Picture {
  int width = 0;
  int height = 0;
  int bands = 0;
  // Rows from the top, the bands of a pixel side by side, with no padding between rows.
  std::vector<std::uint8_t> pixels;
  std::string error;  // empty when read
};

// As the picture commands load a GIF with the library.
Picture library_load(const std::string& bytes) {
  Picture p;
  // With no free function given, the blob only borrows `bytes`, which must stay alive until the
  // pixels have been written out below.
  VipsBlob* blob = vips_blob_new(nullptr, bytes.data(), bytes.size());
  try {
    // libvips loads lazily: this call reads the header, and much of the decoding happens in
    // `write_to_memory`. Both are inside the `try`, since bad data can show up in either.
    const VImage image = VImage::gifload_buffer(
        blob, VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    std::size_t length = 0;
    void* memory = image.write_to_memory(&length);
    const auto* at = static_cast<const std::uint8_t*>(memory);
    // The pixels are copied into the vector because the buffer belongs to the caller, who has to
    // give it back with `g_free`.
    p = {image.width(), image.height(), image.bands(), {at, at + length}, ""};
    g_free(memory);
  } catch (const VError& e) {
    p.error = e.what();
    // An empty `error` means success to the code that compares pictures, so a failure without a
    // message needs some text.
    if (p.error.empty()) p.error = "failed";
  }
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  return p;
}

// Runs the two steps as a caller would, the header first and then the decode with that header, and
// reports the error of whichever fails.
Picture our_decode(const std::string& bytes, int shrink = 1) {
  Picture p;
  const auto header = read_gif_header(bytes);
  if (!header) {
    p.error = header.error();
    return p;
  }
  const auto picture = decode_gif(bytes, *header, shrink);
  if (!picture) {
    p.error = picture.error();
    return p;
  }
  // The header announces the bands before any pixel is decoded, and a caller may reserve memory by
  // that, so the decode has to keep to it.
  EXPECT_EQ(picture->bands, header->decoded_bands());
  p = {picture->width,
       picture->height,
       picture->bands,
       {picture->pixels.get(), picture->pixels.get() + picture->size()},
       ""};
  return p;
}

// What differs, briefly; empty when nothing does.
std::string difference(const Picture& ours, const Picture& theirs) {
  // When both failed there is no difference, whatever the messages, as the two readers word them
  // differently. When one failed, the text shows which.
  if (!ours.error.empty() || !theirs.error.empty())
    return ours.error.empty() == theirs.error.empty() ? ""
                                                      : "ours: '" + ours.error + "', library: '" + theirs.error + "'";
  // This has to come before the pixels are compared: `std::mismatch` is given no end for the
  // second range and relies on it being as long as the first.
  if (ours.width != theirs.width || ours.height != theirs.height || ours.bands != theirs.bands) {
    return "ours " + std::to_string(ours.width) + "x" + std::to_string(ours.height) + "x" + std::to_string(ours.bands) +
           ", library " + std::to_string(theirs.width) + "x" + std::to_string(theirs.height) + "x" +
           std::to_string(theirs.bands);
  }
  const auto [mine, its] = std::mismatch(ours.pixels.begin(), ours.pixels.end(), theirs.pixels.begin());
  if (mine == ours.pixels.end()) return "";
  const auto at = static_cast<std::size_t>(mine - ours.pixels.begin());
  // From a byte offset to a pixel: with 3 bands and a width of 4, byte 17 lies in pixel 5,
  // reported as 1,1. All bands of that pixel are then shown, not just the one that differs.
  const auto pixel = at / static_cast<std::size_t>(ours.bands);
  const auto show = [&](const std::vector<std::uint8_t>& pixels) {
    std::string s;
    for (int c = 0; c < ours.bands; ++c)
      s += std::to_string(pixels[pixel * ours.bands + c]) + (c + 1 < ours.bands ? "," : "");
    return "(" + s + ")";
  };
  return "pixel " + std::to_string(pixel % ours.width) + "," + std::to_string(pixel / ours.width) + ": ours " +
         show(ours.pixels) + ", library " + show(theirs.pixels);
}

struct Case {
  std::string name;
  std::string bytes;
};

// Gives the same bytes to both readers, which must agree on whether the file can be read and, if
// so, on every pixel.
void expect_same_as_library(const std::vector<Case>& cases) {
  start_vips();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture ours = our_decode(c.bytes);
    const Picture theirs = library_load(c.bytes);
    // Prints both messages, so a file that just one reader refuses can be understood from the log.
    EXPECT_EQ(ours.error.empty(), theirs.error.empty()) << "ours: " << ours.error << ", library: " << theirs.error;
    EXPECT_EQ(difference(ours, theirs), "");
  }
}

// Each band is drawn separately, so the colours are varied. The cast to bytes clips what the noise
// throws outside 0 to 255, and the interpretation is set because joined planes do not say that
// they are colour.
VImage noise(int width, int height, int bands) {
  std::vector<VImage> planes;
  planes.reserve(static_cast<std::size_t>(bands));
  for (int b = 0; b < bands; ++b)
    planes.push_back(VImage::gaussnoise(width, height, VImage::option()->set("sigma", 80.0)));
  return VImage::bandjoin(planes)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// ---------------------------------------------------------------------------------------------

TEST(GifReader, MatchesTheLibraryLoaderOnPicturesItWrites) {
  start_vips();
  const VImage rgb = noise(67, 45, 3);
  // Alpha of 0 or 255 in patches, which the writer turns into a transparent index.
  const VImage alpha = (VImage::xyz(67, 45)[0] / 9 + VImage::xyz(67, 45)[1] / 7).cast(VIPS_FORMAT_UCHAR) % 2 * 255;
  // The arithmetic on the alpha leaves a wider number format, so it is cast back to bytes before
  // joining. At x 10, y 0 the sum 1.1 is cut to 1, which gives 255; at x 10, y 8 it is 2.25, cut
  // to 2, which gives 0.
  const VImage rgba = rgb.bandjoin(alpha.cast(VIPS_FORMAT_UCHAR))
                          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  const auto gif = [](const VImage& image, vips::VOption* options) {
    return blob_bytes(image.gifsave_buffer(options));
  };
  std::vector<Case> cases{
      {"noise, 256 colours", gif(rgb, VImage::option())},
      {"noise, 256 colours, large enough to clear the table", gif(noise(300, 200, 3), VImage::option())},
      {"transparent patches", gif(rgba, VImage::option())},
      {"interlaced", gif(rgb, VImage::option()->set("interlace", true))},
      {"interlaced with transparency", gif(rgba, VImage::option()->set("interlace", true))},
      {"interlaced, fewer rows than a pass", gif(noise(9, 3, 3), VImage::option()->set("interlace", true))},
  };
  for (const int depth : {1, 2, 4, 6})
    cases.push_back({"bit depth " + std::to_string(depth), gif(rgb, VImage::option()->set("bitdepth", depth))});
  expect_same_as_library(cases);
}

TEST(GifReader, MatchesTheLibraryLoaderOnEveryLzwCodeSize) {
  std::vector<Case> cases;
  for (int size = 2; size <= 11; ++size) {
    cases.push_back({"code size " + std::to_string(size), random_file(31, 23, size).bytes()});
    // Without a first clear, the reader must start with its table already in the state a clear
    // would leave.
    cases.push_back({"code size " + std::to_string(size) + ", no first clear",
                     random_file(31, 23, size, {.clear_first = false}).bytes()});
    cases.push_back({"code size " + std::to_string(size) + ", a clear mid-stream",
                     random_file(31, 23, size, {.clear_after = 100}).bytes()});
  }
  // 8-bit noise makes a code, and an entry, every pixel or two: the table fills after about
  // 4000 pixels, then is either cleared or kept full with 12-bit codes to the end.
  cases.push_back({"table full, cleared", random_file(120, 100, 8).bytes()});
  cases.push_back({"table full, kept", random_file(120, 100, 8, {.clear_when_full = false}).bytes()});
  cases.push_back({"table full, kept, interlaced", random_file(120, 100, 8, {.clear_when_full = false}, true).bytes()});
  // Four colours make longer strings and so fewer codes per pixel, which is why this frame has
  // 60000 pixels, five times those of the ones above.
  cases.push_back({"table full at code size 2, kept", random_file(300, 200, 2, {.clear_when_full = false}).bytes()});
  // The same colour throughout: long strings, each longer than a row.
  GifImage flat = counting(40, 30);
  // Each code covers one pixel more than the one before: 48 codes cover 1176 of the 1200 pixels,
  // and the longest runs past the 40 pixels of a row. From the second to the 48th, each names the
  // entry the reader is just then making.
  flat.indexes.assign(std::size_t{40} * 30, 3);
  cases.push_back({"one colour", one_frame(40, 30, flat).bytes()});
  // Code sizes 0 and 1 start with more entries than their codes can name, so they never grow.
  GifImage bits1 = counting(6, 1);
  bits1.code_size = 1;
  // Clear is 2 and end is 3, in 2-bit codes. The pixels are 0 1 1 0, then 1 0 after the second
  // clear, which fills the six of the frame.
  bits1.data = codes({{2, 2}, {0, 2}, {1, 2}, {1, 2}, {0, 2}, {2, 2}, {1, 2}, {0, 2}, {3, 2}});
  cases.push_back({"code size 1", one_frame(6, 1, bits1).bytes()});
  GifImage bits0 = counting(5, 1);
  bits0.code_size = 0;
  // Codes are one bit wide: 0 is the only literal, 1 is clear, and the end code 2 cannot be
  // written at all. These codes give three pixels, and the three zero bits that pad the byte are
  // enough for the last two.
  bits0.data = codes({{1, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}});
  cases.push_back({"code size 0", one_frame(5, 1, bits0).bytes()});
  // Literals above 255 keep their low 8 bits: 300 is 44.
  GifImage wide = counting(3, 1);
  wide.code_size = 9;
  wide.data = codes({{512, 10}, {300, 10}, {44, 10}, {511, 10}, {513, 10}});
  // Needs a table of all 256 colours: with `kFour`, indexes 44 and 255 would both be past the
  // table and come out black, hiding a mistake in the low 8 bits.
  cases.push_back({"literals above 255", GifFile{3, 1, spread_palette(256), {wide}}.bytes()});
  expect_same_as_library(cases);
}

// Streams made code by code, code size 2 (clear 4, end 5, first entry 6, 3-bit codes until
// entry 7 is made), on a 4x2 frame.
TEST(GifReader, MatchesTheLibraryLoaderOnUnusualStreams) {
  // Sets the stream as it is, so the indexes made by `counting` are ignored.
  const auto stream = [](std::string data, int width = 4) {
    GifImage image = counting(width, 2);
    image.data = std::move(data);
    return one_frame(width, 2, image).bytes();
  };
  // The first case, traced: 4 clears, 0 gives one pixel, and 6 is the entry still being made,
  // which must be the last string plus its own first index, so 0 0. Then 5 ends the stream with
  // three of the eight pixels drawn, and both readers leave the rest black.
  expect_same_as_library({
      {"a code for the entry being made", stream(codes({{4, 3}, {0, 3}, {6, 3}, {5, 3}}))},
      {"the entry being made, after others", stream(codes({{4, 3}, {0, 3}, {1, 3}, {7, 3}, {5, 4}}))},
      {"no first clear", stream(codes({{0, 3}, {1, 3}, {6, 3}, {5, 4}}))},
      {"clears in a row", stream(codes({{4, 3}, {4, 3}, {4, 3}, {2, 3}, {1, 3}, {5, 3}}))},
      {"a clear after the code size grew",
       stream(codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {4, 4}, {3, 3}, {6, 3}, {5, 3}}))},
      {"an end code early", stream(codes({{4, 3}, {0, 3}, {1, 3}, {5, 3}}))},
      {"no data", stream("")},
      {"a clear and nothing else", stream(codes({{4, 3}}))},
      {"more codes than pixels", stream(codes({{4, 3}, {0, 3}, {1, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 4}, {5, 4}}))},
      // Codes after the frame is full are never read, bad or not.
      {"a bad code after the last pixel", stream(codes({{4, 3}, {0, 3}, {6, 3}, {15, 4}}), 1)},
      // Sub-blocks of any size: codes cross them.
      {"one-byte sub-blocks",
       [] {
         GifFile f = counting_file(9, 7);
         std::string data = lzw(f.images[0].indexes, 2), blocks;
         for (const char c : data) blocks += "\x01"s + c;
         // `sub_blocks` cuts at 255 bytes and cannot make blocks of one byte, so the file is first
         // made with an empty stream. The blocks made by hand then go in just before its
         // terminator.
         f.images[0].data = "";
         std::string bytes = f.bytes();
         const std::size_t end = bytes.size() - 2;  // the empty stream's terminator and the trailer
         return bytes.substr(0, end) + blocks + bytes.substr(end);
       }()},
  });
}

TEST(GifReader, MatchesTheLibraryLoaderOnScreensFramesAndColours) {
  // Works on a copy of the file, so each case starts from a fresh one.
  const auto with = [](GifFile f, auto change) {
    change(f);
    return f.bytes();
  };
  const auto frame_with = [](GifImage image, auto change) {
    change(image);
    return image;
  };
  // In a 3x2 counting frame index 1 is the second pixel of the first row and the last of the
  // second.
  const GifImage transparent_1 = frame_with(counting(3, 2), [](GifImage& i) { i.transparent = 1; });
  // Frames that cover the picture: where one does not, the two differ (see the test below).
  expect_same_as_library({
      {"frame as large as the screen", counting_file(3, 2).bytes()},
      {"screen above 2048, small frame", one_frame(3000, 3000, counting(16, 16)).bytes()},
      {"screen 1024x768", one_frame(1024, 768, counting(4, 4)).bytes()},
      {"screen 0x0", one_frame(0, 0, counting(4, 3)).bytes()},
      {"screen 5x0", one_frame(5, 0, counting(4, 3)).bytes()},
      {"interlaced, one row",
       one_frame(4, 1, frame_with(counting(4, 1), [](GifImage& i) { i.interlaced = true; })).bytes()},
      {"transparent index", one_frame(3, 2, transparent_1).bytes()},
      {"transparent index, offset frame",
       one_frame(4, 3, frame_with(counting(2, 2, 1, 1), [](GifImage& i) { i.transparent = 3; })).bytes()},
      {"transparent index past the table",
       one_frame(3, 2, frame_with(counting(3, 2), [](GifImage& i) { i.transparent = 9; })).bytes()},
      {"transparency in the second frame only",
       with(counting_file(3, 2), [&](GifFile& f) { f.images.push_back(transparent_1); })},
      {"local colour table", with(counting_file(3, 2),
                                  [](GifFile& f) {
                                    // None of these colours is in `kFour`, so a reader that took
                                    // the global table instead would show it in each pixel.
                                    f.images[0].local = {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}, {6, 6, 6}};
                                  })},
      {"local colour table, no global", with(counting_file(3, 2),
                                             [](GifFile& f) {
                                               f.global.clear();
                                               f.images[0].local = kFour;
                                             })},
      {"indexes past the table", with(counting_file(3, 2), [](GifFile& f) { f.global.resize(2); })},
      {"indexes past the table, transparency", with(counting_file(3, 2),
                                                    [](GifFile& f) {
                                                      // Two colours are a whole table, so no padding is
                                                      // added and indexes 2 and 3 of the frame really are
                                                      // past its end.
                                                      f.global.resize(2);
                                                      f.images[0].transparent = 0;
                                                    })},
      {"indexes past a local table", with(counting_file(3, 2),
                                          [](GifFile& f) {
                                            f.images[0].local = {{9, 9, 9}, {8, 8, 8}};
                                            // No pixel has index 7, but declaring it is enough to
                                            // give the picture alpha. Indexes 2 and 3 are past the
                                            // local table, and must not be looked up in the global
                                            // one, which does have them.
                                            f.images[0].transparent = 7;
                                          })},
      {"no colour table", with(counting_file(3, 2), [](GifFile& f) { f.global.clear(); })},
      {"no colour table, transparency", with(counting_file(3, 2),
                                             [](GifFile& f) {
                                               f.global.clear();
                                               f.images[0].transparent = 3;
                                             })},
  });
}

// Pictures written out a row at a time, a letter a pixel: r, g, b and w for the colours of
// kFour, k for black, . for transparent black.
std::vector<std::uint8_t> drawn(const std::vector<std::string>& rows, int bands) {
  static const std::map<char, std::array<std::uint8_t, 4>> kLetters{
      {'r', {255, 0, 0, 255}},     {'g', {0, 255, 0, 255}}, {'b', {0, 0, 255, 255}},
      {'w', {255, 255, 255, 255}}, {'k', {0, 0, 0, 255}},   {'.', {0, 0, 0, 0}}};
  std::vector<std::uint8_t> pixels;
  for (const std::string& row : rows)
    for (const char letter : row) {
      const auto& rgba = kLetters.at(letter);
      // With 3 bands the alpha is dropped, so `k` and `.` give the same bytes. A letter not in the
      // map makes `at` throw.
      pixels.insert(pixels.end(), rgba.begin(), rgba.begin() + bands);
    }
  return pixels;
}

// What the first frame leaves of the picture uncovered is transparent, what lies outside the
// picture is cut, and a stream without an end code keeps its last code. (The library's loader
// drew the uncovered parts opaque black, grew the picture to hold the frame, and lost a last
// code that ended on a byte boundary; other readers agree with these.)
TEST(GifReader, LaysTheFirstFrameOnATransparentScreenOfItsOwnSize) {
  // Sets the flag and leaves the indexes in stored order. For the 3x5 frame below the stored rows
  // are rgb, wrg, bwr, gbw and rgb, which belong on rows 0, 4, 2, 1 and 3, so a screen of three
  // rows shows rgb, gbw and bwr.
  const auto interlaced = [](GifImage image) {
    image.interlaced = true;
    return image;
  };
  // For streams without an end code, the padding counts. In the case named "no end code", 0, 1, 6,
  // 2 and 3 give r g, r g, b and w, and end at bit 20; the four zero bits left in the byte are one
  // more 4-bit code, 0, so one more r, and the last pixel stays black.
  const auto stream = [](int width, int height, int code_size, std::string data) {
    GifImage image = counting(width, height);
    image.code_size = code_size;
    image.data = std::move(data);
    return one_frame(width, height, image).bytes();
  };
  const struct {
    const char* name;
    std::string bytes;
    int bands;
    std::vector<std::string> rows;
  } cases[] = {
      {"frame inside the screen, offset",
       one_frame(5, 4, counting(2, 2, 1, 1)).bytes(),
       4,
       {".....", ".rg..", ".bw..", "....."}},
      {"empty frame", one_frame(3, 2, counting(0, 2)).bytes(), 4, {"...", "..."}},
      {"screen of 2048", one_frame(2048, 1, counting(2, 1)).bytes(), 4, {"rg" + std::string(2046, '.')}},
      {"screen 480x2",
       one_frame(480, 2, counting(4, 1)).bytes(),
       4,
       {"rgbw" + std::string(476, '.'), std::string(480, '.')}},
      // With no screen the frame, with its offset, sets the size.
      {"screen above 2048, small offset frame",
       one_frame(3000, 20, counting(4, 2, 1, 2)).bytes(),
       4,
       {".....", ".....", ".rgbw", ".rgbw"}},
      {"screen 640x480, offset frame", one_frame(640, 480, counting(2, 1, 2, 1)).bytes(), 4, {"....", "..rg"}},
      {"empty frame, no screen", one_frame(3000, 3000, counting(0, 0)).bytes(), 4, {"."}},
      {"frame larger than the screen", one_frame(2, 2, counting(3, 3)).bytes(), 3, {"rg", "wr"}},
      {"frame past the screen", one_frame(3, 3, counting(3, 2, 2, 2)).bytes(), 4, {"...", "...", "..r"}},
      {"frame wholly outside the screen", one_frame(2, 2, counting(2, 2, 2, 2)).bytes(), 4, {"..", ".."}},
      {"frame right of the screen", one_frame(2, 2, counting(2, 2, 5, 0)).bytes(), 4, {"..", ".."}},
      {"frame below the screen", one_frame(2, 2, counting(2, 2, 0, 9)).bytes(), 4, {"..", ".."}},
      // Stored rows 0, 4, 2, 1, 3: the pass that holds row 4 comes before rows 1 and 2.
      {"interlaced frame past the screen",
       one_frame(3, 3, interlaced(counting(3, 5))).bytes(),
       3,
       {"rgb", "gbw", "bwr"}},
      {"interlaced, offset",
       one_frame(5, 4, interlaced(counting(2, 3, 3, 2))).bytes(),
       4,
       {".....", ".....", "...rg", "...rg"}},
      // No end code, the last code ending on the data's last bit (code size 3: 4-bit codes).
      {"1x1, last code on a byte boundary", stream(1, 1, 3, codes({{8, 4}, {3, 4}})), 3, {"w"}},
      {"4x1, last code on a byte boundary",
       stream(4, 1, 2, codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}})),
       3,
       {"rgbw"}},
      {"4x2, last code on a byte boundary",
       stream(4, 2, 2, codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}})),
       3,
       {"rgbw", "kkkk"}},
      // The bits that fill the last byte are read as a code when there are enough of them.
      {"no end code",
       stream(4, 2, 2, codes({{4, 3}, {0, 3}, {1, 3}, {6, 3}, {2, 4}, {3, 4}, {0, 1}})),
       3,
       {"rgrg", "bwrk"}},
      {"two codes' worth of bits after the last code",
       stream(4, 2, 2, codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {0, 1}})),
       3,
       {"rgbw", "rrkk"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture ours = our_decode(c.bytes);
    // An `ASSERT` leaves the whole test, so after an unexpected error the later cases are not run.
    ASSERT_EQ(ours.error, "");
    // The expected size is taken from the drawing: the length of its first row and the number of
    // rows, so the rows of a case must be equally long.
    const Picture expected{static_cast<int>(c.rows.front().size()), static_cast<int>(c.rows.size()), c.bands,
                           drawn(c.rows, c.bands), ""};
    // In the text of a failure, the drawing is the one called "library".
    EXPECT_EQ(difference(ours, expected), "");
  }
}

TEST(GifReader, MatchesTheLibraryLoaderOnExtensions) {
  // Puts the blocks between the colour table and the image descriptor. The image sets no
  // transparent index of its own, so any alpha comes from these blocks.
  const auto before_frame = [](std::string blocks) {
    GifImage image = counting(3, 2);
    image.before = std::move(blocks);
    return one_frame(3, 2, image).bytes();
  };
  const auto after_frame = [](const std::string& blocks) {
    GifFile f = counting_file(3, 2);
    // Replaces the trailer by the blocks and a new trailer, so with no blocks this is the plain
    // file.
    f.trailer = blocks + ";";
    return f.bytes();
  };
  expect_same_as_library({
      {"comment, application, plain text, unknown",
       before_frame("\x21\xfe\x05hello\x00"s + "\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"s + "\x21\x01\x0c" +
                    std::string(12, 'x') + "\x04text\x00"s + "\x21\x77\x02zz\x00"s)},
      {"empty comment", before_frame("\x21\xfe\x00"s)},
      // The first sub-block of any extension but a comment is skipped by its size, even 0.
      {"empty first block, then data", before_frame("\x21\x33\x00\x02zz\x00"s)},
      {"graphic control of size 3", before_frame("\x21\xf9\x03\x01\x00\x00\x00"s)},
      {"graphic control of size 5", before_frame("\x21\xf9\x05\x01\x00\x00\x01\x07\x00"s)},
      {"graphic control with more sub-blocks", before_frame("\x21\xf9\x04\x01\x00\x00\x01\x02\x07\x07\x00"s)},
      {"graphic control of size 0", before_frame("\x21\xf9\x00\x00"s)},
      {"two graphic controls, the first transparent",
       before_frame("\x21\xf9\x04\x01\x00\x00\x01\x00\x21\xf9\x04\x00\x00\x00\x02\x00"s)},
      {"two graphic controls, both transparent",
       before_frame("\x21\xf9\x04\x01\x00\x00\x01\x00\x21\xf9\x04\x01\x00\x00\x02\x00"s)},
      {"transparency without a frame", after_frame("\x21\xf9\x04\x01\x00\x00\x01\x00"s)},
      {"a stray byte after the frame", after_frame("x")},
      {"a transparent frame after a stray byte",
       after_frame("x\x21\xf9\x04\x01\x00\x00\x01\x00,\0\0\0\0\1\0\1\0\0\x02\x02\x44\x01\x00"s)},
      {"a transparent frame with code size 12",
       after_frame("\x21\xf9\x04\x01\x00\x00\x01\x00,\0\0\0\0\1\0\1\0\0\x0c\x01\x00\x00"s)},
      {"data after the trailer", counting_file(3, 2).bytes() + "anything"},
      {"no trailer", after_frame("").substr(0, counting_file(3, 2).bytes().size() - 1)},
  });
}

// The library's loader refuses a file cut before the end of the first frame's image data, and
// reads one cut anywhere later; a later frame it had begun to read still gives alpha.
TEST(GifReader, ReadsTheFirstFrameWhereverTheDataIsCutAfterIt) {
  GifFile f = random_file(40, 30, 4);
  GifImage second = counting(3, 2);
  second.transparent = 1;
  f.images.push_back(second);
  const std::string bytes = f.bytes();
  // Takes off the trailer byte and the whole second frame, which leaves the length up to and
  // including the terminator of the first frame's data.
  const std::size_t first_frame_end = bytes.size() - 1 - second.bytes().size();
  std::vector<Case> cases;
  // Covers every cut, from one byte to a file that lacks just its trailer.
  for (std::size_t size = 1; size < bytes.size(); ++size)
    cases.push_back({"cut to " + std::to_string(size) + " bytes", bytes.substr(0, size)});
  expect_same_as_library(cases);
  for (std::size_t size = 1; size < bytes.size(); ++size) {
    const Picture ours = our_decode(bytes.substr(0, size));
    EXPECT_EQ(ours.error.empty(), size >= first_frame_end) << size;
    // One or two bytes cannot hold even the letters GIF, so the form of the message is checked
    // from three bytes on.
    if (size >= 3 && size < first_frame_end) {
      EXPECT_TRUE(ours.error.starts_with("GIF ")) << ours.error;
    }
  }
}

TEST(GifReader, RefusesWhatTheLibraryLoaderRefuses) {
  // The cuts below are counted on this file: 13 bytes of header, 12 of colour table, 10 of image
  // descriptor, then the code size, the sub-blocks, their terminator and the trailer. Most stop
  // one byte short of the end of a part; taking 3 bytes off the end removes the trailer, the
  // terminator and one byte of image data.
  const std::string good = counting_file(3, 2).bytes();
  GifFile wide_codes = counting_file(3, 2);
  // The encoder handles this size too, with 13-bit codes, so the file is complete and the code
  // size is all that is wrong with it.
  wide_codes.images[0].code_size = 12;
  GifFile empty = counting_file(3, 2);
  empty.images.clear();
  const struct {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"empty", "", "not a GIF file"},
      {"not a GIF", "JIF" + good.substr(3), "not a GIF file"},
      {"screen descriptor cut", good.substr(0, 12), "GIF header is truncated"},
      {"global colour table cut", good.substr(0, 13 + 11), "GIF header is truncated"},
      {"image descriptor cut", good.substr(0, 13 + 12 + 9), "GIF data is truncated"},
      {"extension cut", good.substr(0, 25) + "\x21\xfe\x05" + "ab", "GIF data is truncated"},
      {"image data cut", good.substr(0, good.size() - 3), "GIF data is truncated"},
      {"no terminator", good.substr(0, good.size() - 2), "GIF data is truncated"},
      {"no image", empty.bytes(), "GIF has no image"},
      {"a stray byte before the image", good.substr(0, 25) + "x" + good.substr(25), "GIF has no image"},
      {"code size 12", wide_codes.bytes(), "GIF image has an invalid LZW code size 12"},
  };
  start_vips();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(our_decode(c.bytes).error, c.error);
    // The library just has to fail; its wording is left open.
    EXPECT_NE(library_load(c.bytes).error, "");
  }
}

// Codes the library's loader cannot decode either: it gives an error or, at random, a picture
// made of whatever its memory held, so this reader's answer is not compared with it.
TEST(GifReader, RefusesCodesOutsideTheTable) {
  const auto stream = [](std::string data) {
    GifImage image = counting(4, 2);
    image.data = std::move(data);
    return one_frame(4, 2, image).bytes();
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a code past the next entry", stream(codes({{4, 3}, {0, 3}, {7, 3}, {1, 3}, {5, 3}}))},
      {"a code past the next entry, later", stream(codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {15, 4}, {5, 4}}))},
      {"the next entry first", stream(codes({{4, 3}, {6, 3}, {0, 3}, {5, 3}}))},
      {"the next entry first, no clear", stream(codes({{6, 3}, {0, 3}, {5, 3}}))},
      {"the next entry after a clear mid-stream", stream(codes({{4, 3}, {0, 3}, {4, 3}, {6, 3}, {5, 3}}))},
      {"an end code first", stream(codes({{5, 3}}))},
      {"an end code after a clear", stream(codes({{4, 3}, {5, 3}}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // At code size 2 the first entry is 6, made by the second code after a clear. After the single
    // pixel 0, code 7 is therefore past the table. Right after a clear there is no earlier string
    // to extend, so 6 is refused there as well, and so is the end code 5, although 5 after a pixel
    // ends the stream normally.
    EXPECT_EQ(our_decode(c.bytes).error, "GIF image data has an invalid LZW code");
  }
}

// The naive mean of each box of `full`, colours weighted by alpha: the reduced decode must give
// what laying the picture on a background, then reducing it, would.
Picture box_means(const Picture& full, int shrink) {
  const int s = shrink;
  const int bands = full.bands;
  // Rounds the sides up, so a part of a box still gets a pixel: 23 pixels at shrink 5 give 5
  // columns, the last of them 3 pixels wide.
  Picture out{(full.width + s - 1) / s, (full.height + s - 1) / s, bands, {}, ""};
  // Widens each byte to `long`, so the products and sums of a box do not overflow.
  const auto at = [&](int x, int y, int c) {
    return long{
        full.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(full.width) + static_cast<std::size_t>(x)) *
                        static_cast<std::size_t>(bands) +
                    static_cast<std::size_t>(c)]};
  };
  for (int j = 0; j < out.height; ++j) {
    for (int i = 0; i < out.width; ++i) {
      std::array<long, 4> weighted{}, plain{};
      // Counts the pixels really in the box, fewer at the right and bottom edges. It ends above 0,
      // since each box starts inside the picture.
      long n = 0;
      for (int y = j * s; y < std::min(full.height, (j + 1) * s); ++y) {
        for (int x = i * s; x < std::min(full.width, (i + 1) * s); ++x, ++n) {
          // Without an alpha band each pixel counts as opaque, and the weighted mean equals the
          // plain one.
          const long alpha = bands == 4 ? at(x, y, 3) : 255;
          for (int c = 0; c < 3; ++c) {
            weighted[c] += at(x, y, c) * alpha;
            plain[c] += at(x, y, c);
          }
          weighted[3] += alpha;
        }
      }
      for (int c = 0; c < 3; ++c) {
        // Adding half the divisor rounds to the nearest value. A box with no alpha at all would
        // divide by 0, so it takes the plain mean of its colours.
        const long mean = weighted[3] != 0 ? (weighted[c] + weighted[3] / 2) / weighted[3] : (plain[c] + n / 2) / n;
        out.pixels.push_back(static_cast<std::uint8_t>(mean));
      }
      // Alpha is averaged over all the pixels of the box, transparent ones included, whereas the
      // colours are divided by the sum of alpha.
      if (bands == 4) out.pixels.push_back(static_cast<std::uint8_t>((weighted[3] + n / 2) / n));
    }
  }
  return out;
}

TEST(GifReader, ShrinksByTheMeanOfEachBox) {
  // 23x17 pictures holding a 19x13 frame at (3, 1): boxes of 3 and more cut the frame's edges.
  const auto file = [](bool interlaced, std::optional<int> transparent) {
    GifImage image;
    image.left = 3;
    image.top = 1;
    image.width = 19;
    image.height = 13;
    image.code_size = 4;
    // With the fixed seed the four variants store the same indexes; interlacing just changes the
    // rows they land on.
    image.indexes = random_indexes(std::size_t{19} * 13, 16, 7);
    image.interlaced = interlaced;
    image.transparent = transparent;
    return GifFile{23, 17, spread_palette(16), {image}}.bytes();
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"in order", file(false, std::nullopt)},
      {"in order, transparency", file(false, 5)},
      {"interlaced", file(true, std::nullopt)},
      {"interlaced, transparency", file(true, 5)},
      {"cut short",
       [&] {
         GifFile f = random_file(23, 17, 4);
         // Keeps nine whole rows and 5 pixels of the tenth, 212 of 391 indexes, while the frame
         // still declares 17 rows. The end code then comes early and the boxes must count the rest
         // as blank.
         f.images[0].indexes.resize(23 * 9 + 5);
         return f.bytes();
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture full = our_decode(c.bytes);
    ASSERT_EQ(full.error, "");
    // 17 is the picture's height, which gives a single row of boxes, and 40 is more than either
    // side, which gives a single pixel.
    for (const int shrink : {2, 3, 5, 17, 40}) {
      const Picture reduced = our_decode(c.bytes, shrink);
      ASSERT_EQ(reduced.error, "");
      // The expected values come from this reader's own full-size decode, so this checks the
      // reduction alone. In the text of a failure, the box means are called "library".
      EXPECT_EQ(difference(reduced, box_means(full, shrink)), "") << "shrink " << shrink;
    }
  }
}

TEST(GifReader, WeighsColoursByAlpha) {
  // Opaque red beside a transparent pixel: red at half alpha.
  GifImage image = counting(2, 1);
  image.transparent = 1;
  const Picture p = our_decode(one_frame(2, 1, image).bytes(), 2);
  ASSERT_EQ(p.error, "");
  // Alpha is (255 + 0) / 2 rounded up, 128. Red stays 255 because the transparent pixel has no
  // weight; a plain mean would have halved it.
  EXPECT_EQ(p.pixels, (std::vector<std::uint8_t>{255, 0, 0, 128}));
}

TEST(GifReader, HeaderTellsTheSizeAndBandsBeforeAnyPixelIsDecoded) {
  // 10000 x 10000 declared in a few bytes, the frame offset inside a larger screen.
  GifImage image = counting(0, 0);
  image.left = 5;
  image.top = 7;
  image.width = 9995;
  image.height = 9993;
  image.transparent = 2;
  // A clear and a single pixel are all the data there is: the header has to get by without looking
  // into the stream.
  image.data = codes({{4, 3}, {0, 3}});
  // A screen of 3000 is above 2048, so the frame sets the size: 5 + 9995 and 7 + 9993 both make
  // 10000.
  const std::string bytes = one_frame(3000, 3000, image).bytes();
  const auto header = read_gif_header(bytes);
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(header->width, 10000u);
  EXPECT_EQ(header->height, 10000u);
  EXPECT_EQ(header->decoded_bands(), 4);
  EXPECT_EQ(header->left, 5u);
  EXPECT_EQ(header->top, 7u);
  EXPECT_EQ(header->frame_width, 9995u);
  EXPECT_EQ(header->frame_height, 9993u);
  // Frames reach up to 65535 + 65535: the decode walks that far, though the picture is the screen.
  image.left = image.top = image.width = image.height = 65535;
  // The 1x1 screen is a valid size and is kept, so the picture is one pixel while the extent is
  // 65535 + 65535 = 131070 a side. That extent is why a caller has to bound both sizes.
  const auto largest = read_gif_header(one_frame(1, 1, image).bytes());
  ASSERT_TRUE(largest) << largest.error();
  EXPECT_EQ(largest->width, 1u);
  EXPECT_EQ(largest->height, 1u);
  EXPECT_EQ(largest->extent_width, 131070u);
  EXPECT_EQ(largest->extent_height, 131070u);
}

TEST(GifReader, RefusesAShrinkBelowOne) {
  const std::string bytes = counting_file(3, 2).bytes();
  const auto header = read_gif_header(bytes);
  ASSERT_TRUE(header);
  // The header has just been read without error from these bytes, so it is the shrink of 0 that is
  // refused.
  EXPECT_FALSE(decode_gif(bytes, *header, 0));
}

}  // namespace
}  // namespace tarvelo
