/*
 * Decodes QOI bytes one row at a time and passes each row to a box shrinker, so that with a shrink
 * above 1 the full picture is never held. The header fields are read and checked first; decoding
 * then checks the end marker, colour space and pixel count before it allocates the result. The
 * stream object carries its read position, current pixel, colour table and unfinished run from row
 * to row, so rows must be taken in order from the top.
 */
#include "commands/qoi_reader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

namespace tarvelo {
namespace {

constexpr std::size_t kHeader = 14;
// The length is given because the text starts with a zero byte; without it the view would be
// empty.
constexpr std::string_view kEndMarker{"\0\0\0\0\0\0\0\1", 8};
// The reference decoder gives nothing for this many pixels or more.
constexpr std::uint64_t kPixelsMax = 400000000;

constexpr std::uint8_t kOpRgb = 0xfe;
constexpr std::uint8_t kOpRgba = 0xff;
constexpr std::uint8_t kOpIndex = 0x00;
constexpr std::uint8_t kOpDiff = 0x40;
constexpr std::uint8_t kOpLuma = 0x80;
constexpr std::uint8_t kTagMask = 0xc0;

std::unexpected<std::string> failure(std::string why) { return std::unexpected(std::move(why)); }

std::uint32_t u32(std::string_view b, std::size_t at) {
  // Read as unsigned, since a plain char above 127 may be negative and spoil the result. The bytes
  // 00 00 01 2c give 300.
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// a * b, or nothing when it does not fit.
std::optional<std::uint64_t> product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t result = 0;
  if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
  return result;
}

// The operations, read as the reference decoder reads them: an operation starts only before the
// end marker, but its operands may run into it (which the marker's 8 bytes always hold), and
// once no operation can start the last pixel is repeated.
class QoiStream {
 public:
  // Needs at least the marker's 8 bytes, or `end_` wraps round to a huge offset; `decode_qoi`
  // checks the length first. Only a pointer is kept, so the bytes must outlive the stream.
  explicit QoiStream(std::string_view bytes)
      : data_(reinterpret_cast<const std::uint8_t*>(bytes.data())), end_(bytes.size() - kEndMarker.size()) {}

  // What is left of a run waits in `run_` for the next row. With width 4, a colour and then a run
  // of 5: the run operation writes x = 1 and leaves 4, two fill this row, and the next row starts
  // with the other two.
  void read_row(Rgba* row, std::uint32_t width) {
    std::uint32_t x = 0;
    while (x < width) {
      if (run_ == 0) {
        if (at_ >= end_) {
          std::fill(row + x, row + width, pixel_);
          return;
        }
        read_operation();
        row[x++] = pixel_;
        continue;
      }
      const std::uint32_t n = std::min(run_, width - x);
      std::fill(row + x, row + x + n, pixel_);
      run_ -= n;
      x += n;
    }
  }

 private:
  // The cast wraps modulo 256, as the format wants: 255 + 1 gives 0 and 1 - 2 gives 255.
  static std::uint8_t plus(std::uint8_t value, int change) { return static_cast<std::uint8_t>(value + change); }

  void read_operation() {
    const std::uint8_t op = data_[at_++];
    // Tested before the two-bit tags, because under the mask 0xfe and 0xff would pass for runs.
    if (op == kOpRgb || op == kOpRgba) {
      pixel_[0] = data_[at_];
      pixel_[1] = data_[at_ + 1];
      pixel_[2] = data_[at_ + 2];
      if (op == kOpRgba) pixel_[3] = data_[at_ + 3];
      at_ += op == kOpRgba ? 4 : 3;
    } else if ((op & kTagMask) == kOpIndex) {
      pixel_ = index_[op];
    } else if ((op & kTagMask) == kOpDiff) {
      // Each two-bit field holds a step of -2 to 1: 0x41 steps by -2, -2 and -1.
      pixel_[0] = plus(pixel_[0], ((op >> 4) & 3) - 2);
      pixel_[1] = plus(pixel_[1], ((op >> 2) & 3) - 2);
      pixel_[2] = plus(pixel_[2], (op & 3) - 2);
    } else if ((op & kTagMask) == kOpLuma) {
      const std::uint8_t second = data_[at_++];
      const int green = (op & 0x3f) - 32;
      pixel_[0] = plus(pixel_[0], green - 8 + (second >> 4));
      pixel_[1] = plus(pixel_[1], green);
      pixel_[2] = plus(pixel_[2], green - 8 + (second & 0x0f));
    } else {
      // A run of 1 to 62: this pixel and that many less one after it.
      run_ = op & 0x3f;
    }
    // Done after runs and lookups too: a stream that opens with a run puts opaque black into slot
    // 2805 % 64 = 53.
    index_[(pixel_[0] * 3 + pixel_[1] * 5 + pixel_[2] * 7 + pixel_[3] * 11) % 64] = pixel_;
  }

  const std::uint8_t* data_;
  std::size_t end_;
  std::size_t at_ = kHeader;
  Rgba pixel_{0, 0, 0, 255};
  std::array<Rgba, 64> index_{};
  std::uint32_t run_ = 0;
};

}  // namespace

std::expected<QoiHeader, std::string> read_qoi_header(std::string_view bytes) {
  if (!bytes.starts_with("qoif")) return failure("not a QOI file");
  if (bytes.size() < kHeader + kEndMarker.size()) return failure("QOI data is truncated");
  QoiHeader h;
  h.width = u32(bytes, 4);
  h.height = u32(bytes, 8);
  h.channels = static_cast<unsigned char>(bytes[12]);
  h.colorspace = static_cast<unsigned char>(bytes[13]);
  if (h.width == 0 || h.height == 0 || (h.channels != 3 && h.channels != 4)) return failure("invalid QOI header");
  return h;
}

std::expected<QoiPicture, std::string> decode_qoi(std::string_view bytes, const QoiHeader& header, int shrink) {
  if (shrink < 1) return failure("QOI shrink factor must be at least 1");
  if (bytes.size() < kHeader + kEndMarker.size() || !bytes.ends_with(kEndMarker))
    return failure("QOI data is truncated");
  // Dividing keeps the test free of overflow: at width 20000 the quotient is 20000, so a height of
  // 20000 is already refused. The width is compared with 0 before it divides.
  if (header.colorspace > 1 || header.width == 0 || header.height >= kPixelsMax / header.width)
    return failure("invalid QOI data");

  const std::uint64_t out_width = reduced_side(header.width, shrink);
  const std::uint64_t out_height = reduced_side(header.height, shrink);
  const int bands = header.channels == 4 ? 4 : 3;
  const auto size = product(out_width * out_height, static_cast<std::uint64_t>(bands));
  constexpr auto kMaxSide = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  if (out_width > kMaxSide || out_height > kMaxSide || !size || *size > std::numeric_limits<std::size_t>::max())
    return failure("QOI picture is too large to decode");

  QoiPicture picture;
  picture.width = static_cast<int>(out_width);
  picture.height = static_cast<int>(out_height);
  picture.bands = bands;
  picture.pixels.reset(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(*size))));
  if (!picture.pixels) return failure("out of memory for the decoded QOI picture");

  BoxShrinker boxes(header.width, shrink, bands == 4, picture.pixels.get());
  QoiStream stream(bytes);
  std::vector<Rgba> row(header.width);
  for (std::uint32_t y = 0; y < header.height; ++y) {
    stream.read_row(row.data(), header.width);
    boxes.add_row(y, row.data());
  }
  boxes.finish();
  return picture;
}

}  // namespace tarvelo
