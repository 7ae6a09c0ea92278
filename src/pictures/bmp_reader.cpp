#include "pictures/bmp_reader.h"

#include "pictures/box_shrink.h"
#include "pictures/byte_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace tarvelo {
namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kCoreHeader = 12;
constexpr std::uint32_t kInfoHeader = 40;

// Compression codes as written in the file.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitfields = 3;
constexpr std::uint32_t kJpeg = 4;
constexpr std::uint32_t kPng = 5;
constexpr std::uint32_t kAlphaBitfields = 6;

// An RLE stream may run past the end of a row and come back with an end of line: the rows it
// can still reach are held, up to this many bytes of palette indexes.
constexpr std::size_t kRleHeldBytes = std::size_t{4} << 20;

std::unexpected<std::string> failure(std::string why) { return std::unexpected(std::move(why)); }

// A field of an information header that may be shorter than the field's end (OS/2 2.x headers
// leave out their tail): 0 when it is not there.
std::uint32_t field(std::string_view b, std::uint32_t header_size, std::uint32_t at) {
  return at + 4 <= header_size ? little_endian_32(b, kFileHeader + at) : 0;
}

bool is_windows_header(std::uint32_t size) {
  return size == kInfoHeader || size == 52 || size == 56 || size == 108 || size == 124;
}

// OS/2 2.x headers are 16 to 64 bytes long; those that share a size with a Windows header are
// read as the Windows one.
bool is_os2_header(std::uint32_t size) { return size >= 16 && size <= 64 && !is_windows_header(size); }

// A whole JPEG or PNG file in place of the pixels (Windows headers only: OS/2 gives 4 to RLE24).
// Such a header declares 0 bits a pixel, so it is told by its compression before its depth.
std::optional<std::string> embedded_file_refusal(std::uint32_t code, std::uint32_t header_size) {
  if (is_os2_header(header_size) || (code != kJpeg && code != kPng)) return std::nullopt;
  return "unsupported BMP compression " + std::to_string(code) + (code == kJpeg ? " (JPEG)" : " (PNG)");
}

std::expected<BmpCompression, std::string> compression_for(std::uint32_t code, std::uint32_t header_size, int bits) {
  // OS/2 2.x gives 3 and 4 to Huffman 1D and RLE24, which nothing writes any more.
  const bool fields = !is_os2_header(header_size) && (code == kBitfields || code == kAlphaBitfields);
  bool fits = true;
  BmpCompression compression = BmpCompression::rgb;
  if (code == kRle8) {
    compression = BmpCompression::rle8;
    fits = bits == 8;
  } else if (code == kRle4) {
    compression = BmpCompression::rle4;
    fits = bits == 4;
  } else if (fields) {
    // Bit fields on 24 bits are not defined; the old loader read such files as plain 24 bits.
    compression = bits == 24 ? BmpCompression::rgb : BmpCompression::bitfields;
    fits = bits == 16 || bits == 24 || bits == 32;
  } else if (code != kRgb) {
    if (auto refusal = embedded_file_refusal(code, header_size)) return failure(std::move(*refusal));
    // The CMYK kinds (11 to 13) and anything else.
    return failure("unsupported BMP compression " + std::to_string(code));
  }
  if (!fits)
    return failure("BMP compression " + std::to_string(code) + " cannot have " + std::to_string(bits) +
                   " bits a pixel");
  return compression;
}

// Red, green, blue and alpha bit fields, from the header or from the 12 or 16 bytes after a
// 40-byte one; the defaults when there are none. Also where the data after them starts.
struct Masks {
  std::array<std::uint32_t, 4> masks{};
  std::size_t end = 0;
};

std::expected<Masks, std::string> masks_for(std::string_view bytes, std::uint32_t header_size, std::uint32_t code,
                                            BmpCompression compression, int bits) {
  Masks m;
  m.end = kFileHeader + header_size;
  if (compression != BmpCompression::bitfields) {
    if (bits == 16) m.masks = {0x7c00, 0x03e0, 0x001f, 0};
    if (bits == 32) m.masks = {0x00ff0000, 0x0000ff00, 0x000000ff, header_size == kInfoHeader ? 0xff000000 : 0};
    return m;
  }
  if (header_size == kInfoHeader) {
    const std::size_t count = code == kAlphaBitfields ? 4 : 3;
    if (bytes.size() < m.end + 4 * count) return failure("BMP header is truncated");
    for (std::size_t i = 0; i < count; ++i) m.masks[i] = little_endian_32(bytes, m.end + 4 * i);
    m.end += 4 * count;
    return m;
  }
  // 52 bytes and more hold the colour fields; 56 and more the alpha field too.
  for (std::uint32_t i = 0; i < 4; ++i) m.masks[i] = field(bytes, header_size, kInfoHeader + 4 * i);
  return m;
}

BmpAlpha alpha_for(const BmpHeader& h, std::uint32_t header_size) {
  if (h.compression == BmpCompression::bitfields) return h.masks[3] != 0 ? BmpAlpha::mask : BmpAlpha::none;
  // Only the plain 32-bit kind of the 40-byte header: the old loader read the fourth byte of the
  // later headers' plain kind as padding, whatever their alpha field said.
  if (h.compression == BmpCompression::rgb && h.bits == 32 && header_size == kInfoHeader)
    return BmpAlpha::unless_all_zero;
  return BmpAlpha::none;
}

// a * b, or nothing when it does not fit.
std::optional<std::uint64_t> product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t result = 0;
  if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Pixels: every row is turned into 8-bit RGBA, then summed into the boxes of the reduced picture.

// One bit field scaled to 8 bits: a field narrower than 8 bits repeats its bits (so its largest
// value is 255 and 5 or 6 bits give what the old loader gave), a wider one keeps its top 8.
class Channel {
 public:
  explicit Channel(std::uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    shift_ = std::countr_zero(mask);
    bits_ = 32 - std::countl_zero(mask) - shift_;
    if (bits_ >= 8) return;
    for (std::uint32_t v = 0; v < (1u << bits_); ++v) {
      std::uint32_t scaled = 0;
      for (int at = 8 - bits_; at > -bits_; at -= bits_) scaled |= at >= 0 ? v << at : v >> -at;
      table_[v] = static_cast<std::uint8_t>(scaled);
    }
  }

  bool present() const { return mask_ != 0; }

  std::uint8_t operator()(std::uint32_t pixel) const {
    const std::uint32_t v = (pixel & mask_) >> shift_;
    return bits_ >= 8 ? static_cast<std::uint8_t>(v >> (bits_ - 8)) : table_[v];
  }

 private:
  std::uint32_t mask_;
  int shift_ = 0;
  int bits_ = 0;
  std::array<std::uint8_t, 128> table_{};
};

struct FieldDecoder {
  explicit FieldDecoder(const BmpHeader& h)
      : red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.alpha == BmpAlpha::none ? 0 : h.masks[3]) {}

  Rgba operator()(std::uint32_t pixel) const {
    return {red(pixel), green(pixel), blue(pixel), alpha.present() ? alpha(pixel) : std::uint8_t{255}};
  }

  Channel red, green, blue, alpha;
};

// The colour table as RGBA, 256 entries whatever its size: indexes past it read entry 0, as the
// old loader read them.
using Palette = std::array<Rgba, 256>;

std::expected<Palette, std::string> read_palette(std::string_view bytes, const BmpHeader& h) {
  Palette palette{};
  const std::size_t size = std::size_t{h.palette_colours} * static_cast<std::size_t>(h.palette_entry_size);
  if (h.palette_offset > bytes.size() || bytes.size() - h.palette_offset < size)
    return failure("BMP palette is truncated");
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + h.palette_offset);
  for (std::uint32_t i = 0; i < h.palette_colours; ++i, p += h.palette_entry_size) palette[i] = {p[2], p[1], p[0], 255};
  std::fill(palette.begin() + h.palette_colours, palette.end(), palette[0]);
  return palette;
}

void indexes_to_rgba(const std::uint8_t* indexes, std::uint32_t width, const Palette& palette, Rgba* out) {
  for (std::uint32_t x = 0; x < width; ++x) out[x] = palette[indexes[x]];
}

// One row of uncompressed data as RGBA.
class RowReader {
 public:
  RowReader(const BmpHeader& h, const Palette& palette) : h_(h), palette_(palette), fields_(h) {
    if (h.bits == 16) {
      // Every 16-bit value looked up at once costs less than one row of a large picture.
      table16_.resize(65536);
      for (std::uint32_t v = 0; v < 65536; ++v) table16_[v] = fields_(v);
    }
  }

  void read(const unsigned char* in, Rgba* out) const {
    const std::uint32_t w = h_.width;
    switch (h_.bits) {
      case 1:
        for (std::uint32_t x = 0; x < w; ++x) out[x] = palette_[(in[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case 4:
        for (std::uint32_t x = 0; x < w; ++x) out[x] = palette_[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        break;
      case 8: indexes_to_rgba(in, w, palette_, out); break;
      case 16:
        for (std::size_t x = 0; x < w; ++x) out[x] = table16_[in[2 * x] | (in[2 * x + 1] << 8)];
        break;
      case 24:
        for (std::size_t x = 0; x < w; ++x) out[x] = {in[3 * x + 2], in[3 * x + 1], in[3 * x], 255};
        break;
      default:
        for (std::size_t x = 0; x < w; ++x) {
          const unsigned char* p = in + 4 * x;
          out[x] = fields_(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                           (std::uint32_t{p[3]} << 24));
        }
    }
  }

 private:
  const BmpHeader& h_;
  const Palette& palette_;
  FieldDecoder fields_;
  std::vector<Rgba> table16_;
};

std::expected<void, std::string> decode_uncompressed(std::string_view bytes, const BmpHeader& h, const Palette& palette,
                                                     BoxShrinker& boxes) {
  const std::uint64_t stride = (std::uint64_t{h.width} * static_cast<std::uint64_t>(h.bits) + 31) / 32 * 4;
  const auto needed = product(stride, h.height);
  if (h.pixel_offset >= bytes.size() || !needed || bytes.size() - h.pixel_offset < *needed)
    return failure("BMP pixel data is truncated");
  const RowReader reader(h, palette);
  std::vector<Rgba> row(h.width);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data() + h.pixel_offset);
  for (std::uint32_t r = 0; r < h.height; ++r, in += stride) {
    reader.read(in, row.data());
    boxes.add_row(h.top_down ? r : h.height - 1 - r, row.data());
  }
  return {};
}

// The palette indexes an RLE stream writes. Positions are counted as the old loader counted
// them: a line's x grows past the width when runs spill into the next rows, and an end of line
// goes to the start of the row after the line's own. Rows the stream can no longer reach are
// handed on, bottom row first, with their unwritten pixels at index 0.
class RleCanvas {
 public:
  RleCanvas(const BmpHeader& h, const Palette& palette, BoxShrinker& boxes)
      : width_(h.width),
        height_(h.height),
        end_(std::uint64_t{h.width} * h.height),
        capacity_(std::max<std::uint64_t>(1, std::min<std::uint64_t>(h.height, kRleHeldBytes / h.width))),
        rows_(static_cast<std::size_t>(capacity_ * h.width)),
        palette_(palette),
        boxes_(boxes),
        rgba_(h.width) {}

  // Nothing more can be written.
  bool done() const { return y_ >= height_ || position() > end_; }

  // `count` pixels alternating `first` and `second` (the same for RLE8).
  void run(std::uint8_t first, std::uint8_t second, std::uint32_t count) {
    if (first == second) return write(count, [&](std::uint8_t* at, std::uint32_t n) { std::memset(at, first, n); });
    std::uint32_t written = 0;
    write(count, [&](std::uint8_t* at, std::uint32_t n) {
      for (std::uint32_t i = 0; i < n; ++i, ++written) at[i] = (written & 1) ? second : first;
    });
  }

  void absolute(const std::uint8_t* indexes, std::uint32_t count) {
    write(count, [&](std::uint8_t* at, std::uint32_t n) {
      std::memcpy(at, indexes, n);
      indexes += n;
    });
  }

  void end_of_line() {
    x_ = 0;
    ++y_;
    hand_on_rows_below(y_);
  }

  void delta(std::uint8_t dx, std::uint8_t dy) {
    x_ += dx;
    y_ += dy;
    hand_on_rows_below(y_);
  }

  void finish() { hand_on_rows_below(height_); }

 private:
  std::uint64_t position() const { return y_ * width_ + x_; }

  // Writes `count` pixels from the current position, cut at the end of the picture, through
  // `fill(destination, n)` a row at a time; pixels of rows already handed on are passed over.
  template <typename Fill>
  void write(std::uint32_t count, Fill fill) {
    std::uint64_t at = position();
    if (at >= end_) return;
    const std::uint64_t total = std::min<std::uint64_t>(count, end_ - at);
    x_ += total;
    for (std::uint64_t left = total; left > 0;) {
      const std::uint64_t row = at / width_;
      const std::uint64_t column = at % width_;
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, width_ - column));
      std::uint8_t* target = held_row(row);
      if (target) {
        fill(target + column, n);
      } else {
        // Keeps alternating runs and absolute runs in step.
        std::vector<std::uint8_t> skipped(n);
        fill(skipped.data(), n);
      }
      at += n;
      left -= n;
    }
  }

  std::uint8_t* slot(std::uint64_t row) { return rows_.data() + static_cast<std::size_t>((row % capacity_) * width_); }

  std::uint8_t* held_row(std::uint64_t row) {
    if (row < first_) return nullptr;
    while (row >= first_ + held_) {
      if (held_ == capacity_) hand_on_first();
      ++held_;
    }
    return slot(row);
  }

  void hand_on_first() {
    std::uint8_t* indexes = slot(first_);
    indexes_to_rgba(indexes, static_cast<std::uint32_t>(width_), palette_, rgba_.data());
    boxes_.add_row(static_cast<std::uint32_t>(height_ - 1 - first_), rgba_.data());
    std::memset(indexes, 0, static_cast<std::size_t>(width_));
    ++first_;
    --held_;
  }

  void hand_on_rows_below(std::uint64_t row) {
    const std::uint64_t last = std::min(row, height_);
    while (first_ < last) {
      if (held_ == 0) ++held_;
      hand_on_first();
    }
  }

  std::uint64_t width_;
  std::uint64_t height_;
  std::uint64_t end_;
  std::uint64_t capacity_;
  std::vector<std::uint8_t> rows_;
  const Palette& palette_;
  BoxShrinker& boxes_;
  std::vector<Rgba> rgba_;
  std::uint64_t x_ = 0;
  std::uint64_t y_ = 0;
  std::uint64_t first_ = 0;  // the lowest row held, counted from the bottom
  std::uint64_t held_ = 0;
};

// RLE8 and RLE4: pairs of a count and a value (a run) or of 0 and an escape (0 end of line, 1 end
// of picture, 2 a move right and up, 3 and more that many literal pixels padded to 2 bytes).
// Data that ends early ends the picture, as with the old loader; only missing data is an error.
std::expected<void, std::string> decode_rle(std::string_view bytes, const BmpHeader& h, const Palette& palette,
                                            BoxShrinker& boxes) {
  if (h.pixel_offset >= bytes.size()) return failure("BMP pixel data is truncated");
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  const bool rle4 = h.compression == BmpCompression::rle4;
  RleCanvas canvas(h, palette, boxes);
  std::array<std::uint8_t, 255> literal{};
  std::size_t at = h.pixel_offset;
  while (!canvas.done() && size - at >= 2) {
    const std::uint8_t count = data[at];
    const std::uint8_t value = data[at + 1];
    at += 2;
    if (count != 0) {
      if (rle4) {
        canvas.run(value >> 4, value & 15, count);
      } else {
        canvas.run(value, value, count);
      }
    } else if (value == 0) {
      canvas.end_of_line();
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (size - at < 2) break;
      canvas.delta(data[at], data[at + 1]);
      at += 2;
    } else {
      const std::size_t length = rle4 ? (value + 1u) / 2 : value;
      const std::size_t present = std::min(length, size - at);
      std::uint32_t pixels = 0;
      for (std::size_t i = 0; i < present; ++i) {
        if (rle4) {
          literal[pixels++] = data[at + i] >> 4;
          if (pixels < value) literal[pixels++] = data[at + i] & 15;
        } else {
          literal[pixels++] = data[at + i];
        }
      }
      canvas.absolute(literal.data(), pixels);
      if (present < length) break;
      at += length + (length & 1);
      at = std::min(at, size);
    }
  }
  canvas.finish();
  return {};
}

// Keeps the first three bytes of every four.
void drop_alpha(std::uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) std::memmove(pixels + 3 * i, pixels + 4 * i, 3);
}

}  // namespace

std::expected<BmpHeader, std::string> read_bmp_header(std::string_view bytes) {
  if (!bytes.starts_with("BM")) return failure("not a BMP file");
  if (bytes.size() < kFileHeader + 4) return failure("BMP header is truncated");
  const std::uint32_t header_size = little_endian_32(bytes, kFileHeader);
  const bool core = header_size == kCoreHeader;
  if (!core && !is_windows_header(header_size) && !is_os2_header(header_size))
    return failure("unsupported BMP header size " + std::to_string(header_size));
  if (bytes.size() < kFileHeader + header_size) return failure("BMP header is truncated");

  BmpHeader h;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t code = kRgb;
  std::uint32_t colours_used = 0;
  if (core) {
    width = little_endian_16(bytes, kFileHeader + 4);
    height = little_endian_16(bytes, kFileHeader + 6);
    planes = little_endian_16(bytes, kFileHeader + 8);
    h.bits = little_endian_16(bytes, kFileHeader + 10);
    h.palette_entry_size = 3;
  } else {
    width = static_cast<std::int32_t>(little_endian_32(bytes, kFileHeader + 4));
    height = static_cast<std::int32_t>(little_endian_32(bytes, kFileHeader + 8));
    planes = little_endian_16(bytes, kFileHeader + 12);
    h.bits = little_endian_16(bytes, kFileHeader + 14);
    code = field(bytes, header_size, 16);
    colours_used = field(bytes, header_size, 32);
  }
  if (width == 0 || height == 0) return failure("BMP picture has no pixels");
  if (width < 0) return failure("invalid BMP width " + std::to_string(width));
  if (planes != 1) return failure("BMP planes must be 1, not " + std::to_string(planes));
  if (auto refusal = embedded_file_refusal(code, header_size)) return failure(std::move(*refusal));
  if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
    return failure("unsupported BMP bit depth " + std::to_string(h.bits));
  const auto compression = compression_for(code, header_size, h.bits);
  if (!compression) return std::unexpected(compression.error());
  h.compression = *compression;
  h.width = static_cast<std::uint32_t>(width);
  h.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
  // RLE is bottom-up only; the old loader read a negative height there as a positive one.
  const bool rle = h.compression == BmpCompression::rle8 || h.compression == BmpCompression::rle4;
  h.top_down = height < 0 && !rle;

  const auto masks = masks_for(bytes, header_size, code, h.compression, h.bits);
  if (!masks) return std::unexpected(masks.error());
  h.masks = masks->masks;
  h.alpha = alpha_for(h, header_size);
  if (h.bits <= 8) {
    const std::uint32_t most = 1u << h.bits;
    if (colours_used > most)
      return failure("BMP palette of " + std::to_string(colours_used) + " colours is too large for " +
                     std::to_string(h.bits) + " bits a pixel");
    h.palette_colours = colours_used != 0 ? colours_used : most;
    h.palette_offset = masks->end;
  }
  const std::uint32_t offset = little_endian_32(bytes, 10);
  if (offset < masks->end) return failure("BMP pixel data offset " + std::to_string(offset) + " is inside the header");
  h.pixel_offset = offset;
  return h;
}

std::expected<BmpPicture, std::string> decode_bmp(std::string_view bytes, const BmpHeader& header, int shrink) {
  if (shrink < 1) return failure("BMP shrink factor must be at least 1");
  const auto s = static_cast<std::uint32_t>(shrink);
  const std::uint64_t out_width = (std::uint64_t{header.width} + s - 1) / s;
  const std::uint64_t out_height = (std::uint64_t{header.height} + s - 1) / s;
  const int bands = header.decoded_bands();
  const auto size = product(out_width * out_height, static_cast<std::uint64_t>(bands));
  constexpr auto kMaxSide = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  if (out_width > kMaxSide || out_height > kMaxSide || !size || *size > std::numeric_limits<std::size_t>::max())
    return failure("BMP picture is too large to decode");

  Palette palette{};
  if (header.bits <= 8) {
    auto read = read_palette(bytes, header);
    if (!read) return std::unexpected(read.error());
    palette = *read;
  }
  BmpPicture picture;
  picture.width = static_cast<int>(out_width);
  picture.height = static_cast<int>(out_height);
  picture.bands = bands;
  picture.pixels.reset(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(*size))));
  if (!picture.pixels) return failure("out of memory for the decoded BMP picture");

  BoxShrinker boxes(header.width, shrink, bands == 4, picture.pixels.get());
  const bool rle = header.compression == BmpCompression::rle8 || header.compression == BmpCompression::rle4;
  const auto decoded =
      rle ? decode_rle(bytes, header, palette, boxes) : decode_uncompressed(bytes, header, palette, boxes);
  if (!decoded) return std::unexpected(decoded.error());
  boxes.finish();
  if (header.alpha == BmpAlpha::unless_all_zero && !boxes.alpha_seen()) {
    drop_alpha(picture.pixels.get(), out_width * out_height);
    picture.bands = 3;
  }
  return picture;
}

}  // namespace tarvelo
