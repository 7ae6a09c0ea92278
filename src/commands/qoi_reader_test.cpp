/*
 * Checks the QOI reader against the format's own coder. Pictures are built from pixel functions
 * and encoded, or streams are put together byte by byte; the reader's output is then compared with
 * the source pixels, with the reference decoder, or with box means of its own full-size result.
 * Most tests go through one helper that reads the header and then decodes, and returns either a
 * picture or an error text. A small parser of the operations makes sure that the encoded pictures
 * really contain the kinds of operation they are meant to test.
 */
#include "commands/qoi_reader.h"
#include "commands/picture_test_support.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define QOI_NO_STDIO
// The format's own coder, to make pictures and to compare with, is built into the tests here.
#define QOI_IMPLEMENTATION
#include <qoi.h>

namespace tarvelo {
namespace {

using picture_tests::box_means;

using Pixel = std::array<int, 4>;  // RGBA
using Picture = std::vector<std::vector<Pixel>>;  // rows top to bottom

const std::string kEndMarker("\0\0\0\0\0\0\0\1", 8);

// Most significant byte first; each cast keeps the low 8 bits, so 300 becomes 00 00 01 2c.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Makes 14 bytes: 4 of magic, 4 for each side and one each for channels and colour space. The
// casts to char matter, as each must append a single byte. No value is checked, so that tests can
// build headers the reader refuses.
std::string header(std::uint32_t width, std::uint32_t height, int channels, int colorspace = 0) {
  return "qoif" + be32(width) + be32(height) + static_cast<char>(channels) + static_cast<char>(colorspace);
}

// Raw pixels, `channels` bytes each, row after row.
struct Raw {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 3;
  // Holds width * height * channels bytes, without padding between rows.
  std::vector<std::uint8_t> bytes;
};

// Calls `at` once a pixel, left to right and top to bottom; `mixed` relies on that order because
// its function keeps state between calls. With 3 channels the alpha is dropped, and a value is cut
// to its low 8 bits.
Raw make(std::uint32_t width, std::uint32_t height, int channels, const std::function<Pixel(int x, int y)>& at) {
  Raw raw{width, height, channels, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Pixel p = at(static_cast<int>(x), static_cast<int>(y));
      for (int c = 0; c < channels; ++c) raw.bytes.push_back(static_cast<std::uint8_t>(p[c]));
    }
  }
  return raw;
}

std::string encoded(const Raw& raw) {
  const qoi_desc desc{raw.width, raw.height, static_cast<unsigned char>(raw.channels), QOI_SRGB};
  int length = 0;
  void* data = qoi_encode(raw.bytes.data(), &desc, &length);
  EXPECT_NE(data, nullptr);
  std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(length));
  // The coder allocates its result with malloc, so it is copied into the string and freed here.
  std::free(data);
  return bytes;
}

// What the reference decoder makes of `bytes`, in the file's own channels; nothing where it
// gives nothing.
std::optional<std::vector<std::uint8_t>> reference(const std::string& bytes) {
  qoi_desc desc{};
  // The last argument, 0, asks for as many channels as the file declares; the size computed below
  // from `desc.channels` depends on it.
  auto* data = static_cast<std::uint8_t*>(qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &desc, 0));
  if (!data) return std::nullopt;
  std::vector<std::uint8_t> pixels(data, data + std::size_t{desc.width} * desc.height * desc.channels);
  std::free(data);
  return pixels;
}

// The picture and its bytes, or the error.
struct Decoded {
  // Empty exactly when decoding failed, and then `error` says why. `bytes()` dereferences it, so
  // tests assert that it is set first.
  std::optional<QoiPicture> picture;
  std::string error;

  std::vector<std::uint8_t> bytes() const {
    return {picture->pixels.get(), picture->pixels.get() + picture->size()};
  }
};

// Runs both steps as a caller would, header first. Errors of either step come back in the same
// field, so a test compares texts without knowing which step refused.
Decoded decode(const std::string& bytes, int shrink = 1) {
  const auto h = read_qoi_header(bytes);
  if (!h) return {std::nullopt, h.error()};
  auto picture = decode_qoi(bytes, *h, shrink);
  if (!picture) return {std::nullopt, picture.error()};
  EXPECT_EQ(picture->bands, h->channels);
  return {std::move(*picture), ""};
}

Picture as_picture(const QoiPicture& p) {
  Picture picture(static_cast<std::size_t>(p.height), std::vector<Pixel>(static_cast<std::size_t>(p.width)));
  const std::uint8_t* at = p.pixels.get();
  for (auto& row : picture) {
    for (Pixel& pixel : row) {
      // Pictures of 3 bands get an alpha of 255, so that both band counts compare as the same
      // pixel type.
      pixel = {at[0], at[1], at[2], p.bands == 4 ? at[3] : 255};
      at += p.bands;
    }
  }
  return picture;
}

// The kinds of operation a stream holds, so that the table below is known to reach each one.
enum Op : unsigned { kRgb = 1, kRgba = 2, kIndex = 4, kDiff = 8, kLuma = 16, kRun = 32, kRunAcrossRows = 64 };

// Steps over the operations from the end of the header to the end marker without decoding colours.
// `pixel` counts the pixels produced so far, which is what tells whether a run leaves its row. It
// expects a well-formed stream, as the encoder writes it.
unsigned ops_in(const std::string& bytes, std::uint32_t width) {
  unsigned ops = 0;
  std::uint64_t pixel = 0;
  for (std::size_t at = 14; at + kEndMarker.size() < bytes.size();) {
    const auto op = static_cast<std::uint8_t>(bytes[at]);
    std::uint64_t count = 1;
    // As in the reader, the two whole-byte tags come first; tested last, they would be counted as
    // runs.
    if (op == 0xfe) {
      ops |= kRgb, at += 4;
    } else if (op == 0xff) {
      ops |= kRgba, at += 5;
    } else if (op < 0x40) {
      ops |= kIndex, at += 1;
    } else if (op < 0x80) {
      ops |= kDiff, at += 1;
    } else if (op < 0xc0) {
      ops |= kLuma, at += 2;
    } else {
      // The low six bits hold the length less one: 0xc0 is 1 pixel, 0xfd is 62.
      count = (op & 0x3f) + 1u;
      ops |= kRun;
      // Compares the rows of the run's first and last pixel. In a picture 7 wide, a run of 34 from
      // pixel 1 goes from row 1 / 7 = 0 to row 34 / 7 = 4.
      if (pixel / width != (pixel + count - 1) / width) ops |= kRunAcrossRows;
      at += 1;
    }
    pixel += count;
  }
  return ops;
}

// A fixed sequence of numbers, so that "random" pictures are the same on every run.
class Sequence {
 public:
  // Gives 0 to `below` - 1, and `below` must be more than 0. The state wraps modulo 2^64, and the
  // high bits are used because the low bits of such a generator repeat after short periods.
  int next(int below) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(below));
  }

 private:
  std::uint64_t state_ = 12345;
};

// Pixels that make every kind of operation: repeats, colours seen a little earlier, small and
// middling steps, new colours and, with 4 channels, new alphas; every third row ends in a run
// that goes on into the next.
Raw mixed(std::uint32_t width, std::uint32_t height, int channels) {
  // Created anew on each call, so the same arguments give the same picture.
  Sequence random;
  std::vector<Pixel> seen{{10, 20, 30, 255}};
  Pixel p = seen.front();
  const int w = static_cast<int>(width);
  return make(width, height, channels, [&](int x, int y) {
    // Repeats the previous pixel without drawing a number: the last two pixels of rows 0, 3, 6 and
    // so on, and the first two of the row after each. Together they form a run over the row
    // boundary.
    if ((y % 3 == 0 && x + 2 >= w) || (y % 3 == 1 && x < 2)) return p;
    switch (random.next(6)) {
      case 0: break;
      // Takes a whole earlier colour, alpha included, which gives the encoder the chance to use
      // its colour table.
      case 1: p = seen[static_cast<std::size_t>(random.next(static_cast<int>(seen.size())))]; break;
      case 2:
        // Adding 254 to 257 modulo 256 is a step of -2 to 1, the range of the small-step
        // operation, wrapping included.
        for (int c = 0; c < 3; ++c) p[c] = (p[c] + random.next(4) + 254) % 256;
        break;
      case 3: {
        // Green moves by -32 to 31, and red and blue by that plus -8 to 7, as far as the two-byte
        // step operation reaches. The 256 added below keeps the sum from going negative: at the
        // least it is 0 - 32 - 8 + 256 = 216.
        const int green = random.next(64) - 32;
        p[1] = (p[1] + green + 256) % 256;
        p[0] = (p[0] + green + random.next(16) - 8 + 256) % 256;
        p[2] = (p[2] + green + random.next(16) - 8 + 256) % 256;
        break;
      }
      case 4: p = {random.next(256), random.next(256), random.next(256), p[3]}; break;
      default: p[3] = channels == 4 ? random.next(256) : 255;
    }
    // Only the first 16 entries are kept, so later lookups keep going back to the same early
    // colours.
    if (seen.size() < 16) seen.push_back(p);
    return p;
  });
}

TEST(QoiReader, DecodesWhatTheEncoderWroteAsTheReferenceDecoderDoes) {
  // Differs from the opaque black that decoding starts from, so the first pixel needs an operation
  // of its own. In the 100 x 3 case the other 299 pixels then take four runs of 62 and one of 51.
  const Pixel kTeal{0, 128, 128, 255};
  const struct {
    const char* name;
    Raw raw;
    unsigned ops;  // at least these
  } cases[] = {
      {"one pixel", make(1, 1, 3, [](int, int) { return Pixel{200, 100, 50, 255}; }), kRgb},
      {"one colour, a run across rows", make(7, 5, 3, [&](int, int) { return kTeal; }), kRgb | kRunAcrossRows},
      {"runs longer than 62", make(100, 3, 4, [&](int, int) { return kTeal; }), kRgb | kRunAcrossRows},
      {"a run from the middle of a row",
       make(10, 4, 3, [](int x, int y) { return y == 0 && x < 6 ? Pixel{x * 40, 0, 0, 255} : Pixel{9, 9, 9, 255}; }),
       kRunAcrossRows},
      {"colours coming back",
       make(9, 6, 3,
            [](int x, int y) {
              const std::array<Pixel, 4> colours{{{255, 0, 0, 255}, {0, 0, 255, 255}, {250, 250, 0, 255}, {0, 90, 0, 255}}};
              return colours[static_cast<std::size_t>(x + 2 * y) % 4];
            }),
       kIndex},
      {"small steps", make(12, 5, 3, [](int x, int y) { return Pixel{x + y, x, 100 - x, 255}; }), kDiff},
      {"small steps wrapping past 255",
       make(300, 2, 3, [](int x, int y) { return Pixel{x % 256, (255 + x) % 256, (y - x + 512) % 256, 255}; }), kDiff},
      {"middling steps", make(11, 4, 3, [](int x, int y) { return Pixel{25 * x + y, 20 * x, 15 * x, 255}; }), kLuma},
      {"new colours", make(8, 8, 3, [](int x, int y) { return Pixel{x * 31 % 256, y * 67 % 256, (x * y * 97) % 256, 255}; }),
       kRgb},
      {"alpha changing everywhere",
       make(13, 7, 4, [](int x, int y) { return Pixel{x * 19, y * 30, 60, (x * 37 + y * 11) % 256}; }), kRgba},
      {"transparent and opaque runs",
       make(20, 6, 4, [](int x, int y) { return (x / 7 + y) % 2 ? Pixel{255, 0, 0, 0} : Pixel{0, 0, 255, 255}; }),
       kRgba | kRun | kIndex},
      {"a column", make(1, 50, 3, [](int, int y) { return Pixel{y / 10 * 50, 0, 0, 255}; }), kRunAcrossRows},
      {"a row", make(70, 1, 4, [](int x, int) { return Pixel{x, x, x, x < 35 ? 255 : 3}; }), kDiff | kRgba},
      {"every operation, 3 channels", mixed(61, 17, 3), kRgb | kIndex | kDiff | kLuma | kRunAcrossRows},
      {"every operation, 4 channels", mixed(61, 17, 4), kRgb | kRgba | kIndex | kDiff | kLuma | kRunAcrossRows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = encoded(c.raw);
    // Operations beyond the listed ones are allowed, but a listed one that is missing fails the
    // case, as the picture would no longer test what it is there for.
    EXPECT_EQ(ops_in(bytes, c.raw.width) & c.ops, c.ops);
    const Decoded d = decode(bytes);
    ASSERT_TRUE(d.picture) << d.error;
    EXPECT_EQ(d.picture->width, static_cast<int>(c.raw.width));
    EXPECT_EQ(d.picture->height, static_cast<int>(c.raw.height));
    // QOI loses nothing, so the output must equal the source pixels. The comparison with the
    // reference decoder comes on top of that.
    EXPECT_EQ(d.bytes(), c.raw.bytes);
    EXPECT_EQ(d.bytes(), reference(bytes));
  }
}

// The streams are written by hand, as an encoder would not make them. Where operations run out in
// a row 4 wide, 0x41 turns (1, 2, 3) into (255, 0, 2), which fills the other 10 pixels. Where a
// luma operation runs into the end marker, 0xa8 takes the marker's first zero as its second byte:
// green moves by 8, red and blue by 0, giving (100, 108, 100).
TEST(QoiReader, ReadsDamagedOrOddStreamsAsTheReferenceDecoderDoes) {
  const auto rgb = [](int r, int g, int b) { return std::string{'\xfe', char(r), char(g), char(b)}; };
  const auto rgba = [](int r, int g, int b, int a) { return std::string{'\xff', char(r), char(g), char(b), char(a)}; };
  // In the case with alpha in a 3-channel picture, (10, 20, 30, 7) goes to slot 417 % 64 = 33,
  // while an alpha of 255 would put it in slot 3145 % 64 = 9.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no operations at all", header(3, 2, 3) + kEndMarker},
      {"no operations at all, 4 channels", header(3, 2, 4) + kEndMarker},
      {"operations running out in the middle of a row", header(4, 3, 3) + rgb(1, 2, 3) + "\x41" + kEndMarker},
      {"a run past the last pixel", header(2, 2, 4) + rgb(5, 6, 7) + "\xfd" + kEndMarker},
      {"operations after the last pixel", header(1, 1, 3) + rgb(5, 6, 7) + rgb(8, 9, 10) + kEndMarker},
      {"an index before any colour", header(3, 1, 4) + std::string("\x05\x3f", 2) + kEndMarker},
      // The hash takes in alpha even where the picture has none: the index op must find the
      // pixel of alpha 7 where it was put, not where an opaque one would go.
      {"alpha in a 3-channel picture",
       header(3, 1, 3) + rgba(10, 20, 30, 7) + rgb(0, 0, 0) + char((10 * 3 + 20 * 5 + 30 * 7 + 7 * 11) % 64) + kEndMarker},
      {"an RGBA operation reading into the end marker", header(2, 2, 4) + rgb(1, 1, 1) + "\xff" + kEndMarker},
      {"an RGB operation reading into the end marker", header(2, 1, 3) + "\xfe\x50" + kEndMarker},
      {"a luma operation reading into the end marker", header(2, 1, 3) + rgb(100, 100, 100) + "\xa8" + kEndMarker},
      {"colour space 1", header(2, 2, 3, 1) + rgb(9, 8, 7) + kEndMarker},
      {"a row of a million pixels from one operation", header(1000000, 1, 3) + rgb(1, 2, 3) + kEndMarker},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.bytes);
    ASSERT_TRUE(d.picture) << d.error;
    EXPECT_EQ(d.bytes(), reference(c.bytes));
  }
}

// The expected pixels are box means of the reader's own full-size result, so this test covers the
// reduction and leaves the decoding to the tests above. The third stream yields 1 + 1 + 1 + 6 = 9
// of its 207 pixels, and the rest repeat the last one.
TEST(QoiReader, ShrinksByTheMeanOfEachBox) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"3 channels", encoded(mixed(61, 17, 3))},
      {"4 channels", encoded(mixed(61, 17, 4))},
      {"operations running out", header(23, 9, 4) + std::string("\xfe\x10\x20\x30\x6a\xff\x01\x02\x03\x80\xc5", 11) + kEndMarker},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded full = decode(c.bytes);
    ASSERT_TRUE(full.picture) << full.error;
    // None of these divides 61 or 17, so boxes at the right and bottom edges are cut short; 64 is
    // larger than either side of the pictures here.
    for (const int shrink : {2, 3, 7, 9, 64}) {
      const Decoded reduced = decode(c.bytes, shrink);
      ASSERT_TRUE(reduced.picture) << reduced.error;
      EXPECT_EQ(reduced.picture->bands, full.picture->bands);
      EXPECT_EQ(as_picture(*reduced.picture), box_means(as_picture(*full.picture), shrink)) << "shrink " << shrink;
    }
  }
}

TEST(QoiReader, ShrinksAHugePictureFromATinyFile) {
  // 9000 x 4000 from one operation: the reduced picture is all of it.
  const std::string bytes = header(9000, 4000, 4) + std::string("\xff\x0a\x14\x1e\x28", 5) + kEndMarker;
  // 9000 / 25 = 360 and 4000 / 25 = 160, so the result takes 230400 bytes where the full picture
  // would take 144 million.
  const Decoded d = decode(bytes, 25);
  ASSERT_TRUE(d.picture) << d.error;
  EXPECT_EQ(d.picture->width, 360);
  EXPECT_EQ(d.picture->height, 160);
  const std::vector<std::uint8_t> bytes_out = d.bytes();
  // Four bytes a pixel. All source pixels are equal, so each mean must be exactly that colour.
  for (std::size_t i = 0; i < bytes_out.size(); i += 4)
    ASSERT_EQ((Pixel{bytes_out[i], bytes_out[i + 1], bytes_out[i + 2], bytes_out[i + 3]}), (Pixel{10, 20, 30, 40})) << i;
}

TEST(QoiReader, RefusesBadHeadersAndDamagedData) {
  // A valid stream that the cases below cut or change in one place. The shortest length the reader
  // accepts is 14 + 8 = 22 bytes, hence the cut at 21.
  const std::string good = encoded(mixed(5, 4, 3));
  const struct {
    const char* name;
    std::string bytes;
    std::string error;
    bool reference_refuses;  // false where only the end marker's absence shows the damage
  } cases[] = {
      {"empty", "", "not a QOI file", true},
      {"not a QOI", "qoiF" + good.substr(4), "not a QOI file", true},
      {"magic only", "qoif", "QOI data is truncated", true},
      {"header and end marker less one byte", good.substr(0, 21), "QOI data is truncated", true},
      {"width 0", header(0, 4, 3) + kEndMarker, "invalid QOI header", true},
      {"height 0", header(5, 0, 3) + kEndMarker, "invalid QOI header", true},
      {"2 channels", header(5, 4, 2) + kEndMarker, "invalid QOI header", true},
      {"5 channels", header(5, 4, 5) + kEndMarker, "invalid QOI header", true},
      // Checked when decoding, after the caller's checks of the size.
      {"end marker cut", good.substr(0, good.size() - 4), "QOI data is truncated", false},
      {"end marker changed", good.substr(0, good.size() - 1) + '\2', "QOI data is truncated", false},
      {"operations cut off", good.substr(0, good.size() / 2), "QOI data is truncated", false},
      {"colour space 2", header(5, 4, 3, 2) + good.substr(14), "invalid QOI data", true},
      {"400 million pixels", header(20000, 20000, 3) + kEndMarker, "invalid QOI data", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes).error, c.error);
    // Where the flag is false, nothing is asserted about the reference decoder; only our error
    // text is compared.
    if (c.reference_refuses) {
      EXPECT_EQ(reference(c.bytes), std::nullopt);
    }
  }
}

// The header is a valid one, so the shrink factor of 0 is the only reason left to refuse.
TEST(QoiReader, RefusesAShrinkBelowOne) {
  const std::string bytes = encoded(mixed(5, 4, 3));
  const auto h = read_qoi_header(bytes);
  ASSERT_TRUE(h);
  EXPECT_FALSE(decode_qoi(bytes, *h, 0));
}

// Calls only the header reader. Both inputs have 8 bytes after the header, enough for the length
// check, but not the end marker; that and a colour space of 9 are left for decoding to refuse.
TEST(QoiReader, HeaderTellsTheSizeAndBandsBeforeAnyPixelIsRead) {
  // A refused size must be refused for its size, whatever follows the header.
  const struct {
    const char* name;
    std::string bytes;
    QoiHeader expected;
  } cases[] = {
      {"10000 x 10000, no data", header(10000, 10000, 4) + std::string(8, '\0'), {10000, 10000, 4, 0}},
      {"the largest sides, no end marker", header(0xffffffff, 0xffffffff, 3, 9) + "12345678", {0xffffffff, 0xffffffff, 3, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto h = read_qoi_header(c.bytes);
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(h->width, c.expected.width);
    EXPECT_EQ(h->height, c.expected.height);
    EXPECT_EQ(h->channels, c.expected.channels);
    EXPECT_EQ(h->colorspace, c.expected.colorspace);
  }
}

}  // namespace
}  // namespace tarvelo
