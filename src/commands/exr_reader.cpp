#include "commands/exr_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include <IexBaseExc.h>
#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfTileDescription.h>
#include <ImfVersion.h>

namespace tarvelo {
namespace {

// Above this, what the library would hold while decoding is refused: a header of a few hundred
// bytes can declare tiles or blocks of any size, and thousands of channels.
constexpr std::uint64_t kMaxWorkingBytes = std::uint64_t{128} << 20;

// The library holds each block (or tile) as uncompressed, and its decompressors keep working
// copies of their own: measured at up to 2.7 blocks (DWAB), 2 for most; 4 leaves a margin.
constexpr double kBlockCopies = 4;

std::unexpected<std::string> failure(std::string why) { return std::unexpected(std::move(why)); }

// The bytes as the library's input, read where they are: blocks are handed out as pointers into
// them (a "memory-mapped" stream), and only header fields are copied.
class ByteStream final : public Imf::IStream {
 public:
  explicit ByteStream(std::string_view bytes) : Imf::IStream("picture"), bytes_(bytes) {}

  bool isMemoryMapped() const override { return true; }

  bool read(char c[], int n) override {
    const char* at = take(n);
    if (n > 0) std::memcpy(c, at, static_cast<std::size_t>(n));
    return position_ < bytes_.size();
  }

  char* readMemoryMapped(int n) override { return const_cast<char*>(take(n)); }

  std::uint64_t tellg() override { return position_; }

  // A position past the end is only refused when something is read there, as with a file.
  void seekg(std::uint64_t position) override { position_ = position; }

 private:
  const char* take(int n) {
    if (n < 0 || position_ > bytes_.size() || bytes_.size() - position_ < static_cast<std::uint64_t>(n))
      throw Iex::InputExc("Unexpected end of file.");
    const char* at = bytes_.data() + position_;
    position_ += static_cast<std::uint64_t>(n);
    return at;
  }

  std::string_view bytes_;
  std::uint64_t position_ = 0;
};

// Scan lines a compressed block holds.
std::uint32_t lines_per_block(Imf::Compression compression) {
  switch (compression) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION: return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION: return 32;
    case Imf::DWAB_COMPRESSION: return 256;
    default: return 1;
  }
}

// Bytes of one line of `width` pixels of every channel of the file. Estimates below are in
// doubles: the header is read before the caller refuses its sizes, so they may be huge.
double line_bytes(const Imf::ChannelList& channels, double width) {
  double bytes = 0;
  for (auto c = channels.begin(); c != channels.end(); ++c) {
    const double size = c.channel().type == Imf::HALF ? 2 : 4;
    bytes += size * std::ceil(width / std::max(1, c.channel().xSampling));
  }
  return bytes;
}

// Tiles of every level (the offset table has one entry each). Levels are counted rounding up,
// which gives at least as many as either rounding mode.
double tile_count(const Imf::TileDescription& tiles, double width, double height) {
  const auto along = [](double side, double size) { return std::ceil(side / size); };
  const auto levels = [](double side) {
    int n = 1;
    for (; side > 1; side = std::ceil(side / 2)) ++n;
    return n;
  };
  const double x = tiles.xSize;
  const double y = tiles.ySize;
  if (tiles.mode == Imf::ONE_LEVEL) return along(width, x) * along(height, y);
  double count = 0;
  if (tiles.mode == Imf::MIPMAP_LEVELS) {
    double w = width, h = height;
    for (int l = std::max(levels(width), levels(height)); l > 0; --l, w = std::ceil(w / 2), h = std::ceil(h / 2))
      count += along(std::max(w, 1.0), x) * along(std::max(h, 1.0), y);
    return count;
  }
  double w = width;
  for (int lx = levels(width); lx > 0; --lx, w = std::ceil(w / 2)) {
    double h = height;
    for (int ly = levels(height); ly > 0; --ly, h = std::ceil(h / 2)) count += along(w, x) * along(h, y);
  }
  return count;
}

// What the library and this reader hold while decoding: the blocks (or tiles) of every channel
// with their decompressors' copies, the offset tables, for tiles the row of tiles the RGBA
// interface turns into scan lines (4 half samples a pixel), and our rows (the same).
double working_bytes(const Imf::Header& h, bool tiled, double width, double height, double rows_per_read) {
  constexpr double kRgbaBytes = 8;
  double bytes = rows_per_read * width * kRgbaBytes;
  if (tiled) {
    const Imf::TileDescription& t = h.tileDescription();
    bytes += line_bytes(h.channels(), t.xSize) * t.ySize * kBlockCopies;
    bytes += width * t.ySize * kRgbaBytes;
    bytes += tile_count(t, width, height) * sizeof(std::uint64_t);
  } else {
    const double lines = lines_per_block(h.compression());
    bytes += line_bytes(h.channels(), width) * lines * kBlockCopies;
    // The offset table, and two tables of sizes with an entry a line.
    bytes += std::ceil(height / lines) * sizeof(std::uint64_t) + height * 2 * sizeof(std::size_t);
  }
  return bytes;
}

std::uint32_t rows_per_read(std::uint64_t block, std::uint32_t height) {
  constexpr std::uint64_t kLeast = 16;
  block = std::max<std::uint64_t>(block, 1);
  const std::uint64_t rows = block * ((kLeast + block - 1) / block);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, height));
}

std::uint32_t u32(std::string_view b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

constexpr std::size_t kVersionEnd = 8;

// The magic number and the version field, as the library checks them.
std::expected<int, std::string> read_version(std::string_view bytes) {
  if (bytes.size() < 4 || !Imf::isImfMagic(bytes.data())) return failure("not an OpenEXR file");
  if (bytes.size() < kVersionEnd) return failure("OpenEXR header is truncated");
  const int version = static_cast<int>(u32(bytes, 4));
  if (Imf::getVersion(version) != Imf::EXR_VERSION)
    return failure("unsupported OpenEXR version " + std::to_string(Imf::getVersion(version)));
  if (!Imf::supportsFlags(Imf::getFlags(version))) return failure("unsupported OpenEXR version flags");
  return version;
}

// The library allocates each attribute's declared size before reading it, so a few bytes could
// make it reserve gigabytes: every attribute, of every part's header, must fit in the bytes.
// Attributes are a name and a type (each ended by a 0), a 32-bit size and the value; a header
// ends with an empty name, and the headers of a file of several parts with an empty header.
std::expected<void, std::string> check_attribute_sizes(std::string_view bytes, bool multipart) {
  const auto truncated = failure("OpenEXR header is truncated");
  std::size_t at = kVersionEnd;
  const auto skip_text = [&] {
    const std::size_t end = bytes.find('\0', at);
    at = end == std::string_view::npos ? bytes.size() : end + 1;
    return end != std::string_view::npos;
  };
  do {
    while (at < bytes.size() && bytes[at] != '\0') {
      if (!skip_text() || !skip_text() || bytes.size() - at < 4) return truncated;
      const std::uint32_t size = u32(bytes, at);
      at += 4;
      if (size > bytes.size() - at) return truncated;
      at += size;
    }
    if (at >= bytes.size()) return truncated;
    ++at;
  } while (multipart && at < bytes.size() && bytes[at] != '\0');
  return {};
}

std::expected<ExrHeader, std::string> header_from(const Imf::Header& h, int version) {
  const bool multipart = Imf::isMultiPart(version);
  const bool tiled = h.hasType() ? h.type() == Imf::TILEDIMAGE : Imf::isTiled(version);
  if (h.hasType() && Imf::isDeepData(h.type())) return failure("OpenEXR deep pictures are not supported");
  h.sanityCheck(tiled, multipart);
  const Imath::Box2i& window = h.dataWindow();
  const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
  const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
  if (width <= 0 || height <= 0) return failure("OpenEXR picture has no pixels");
  ExrHeader header;
  header.width = static_cast<std::uint32_t>(width);
  header.height = static_cast<std::uint32_t>(height);
  header.rows_per_read = rows_per_read(tiled ? h.tileDescription().ySize : lines_per_block(h.compression()), header.height);
  const double bytes = working_bytes(h, tiled, static_cast<double>(width), static_cast<double>(height), header.rows_per_read);
  constexpr auto kMost = static_cast<double>(std::numeric_limits<std::uint64_t>::max() / 2);
  header.working_bytes = static_cast<std::uint64_t>(std::min(bytes, kMost));
  return header;
}

// Samples within 0 to 1; nothing (not a number) is 0.
float unit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// The loader's alpha: 0 to 255, as for 8-bit pictures.
constexpr float kAlphaScale = 255;

// Sums rows of half RGBA into shrink x shrink boxes, as BoxShrinker does for 8-bit samples (colours
// weighted by alpha, and plain, for boxes where alpha is 0 throughout), and writes each row of
// boxes, as its mean, once the rows arrive for another one. Rows come top to bottom.
class FloatBoxShrinker {
 public:
  FloatBoxShrinker(std::uint32_t width, int shrink, float* out)
      : width_(width),
        shrink_(static_cast<std::uint32_t>(shrink)),
        out_width_(static_cast<std::uint32_t>(reduced_side(width, shrink))),
        out_(out),
        sums_(shrink == 1 ? 0 : static_cast<std::size_t>(out_width_) * kSums) {}

  void add_row(std::uint32_t y, const Imf::Rgba* row) {
    if (shrink_ == 1) return copy_row(y, row);
    const std::uint32_t box = y / shrink_;
    if (rows_ != 0 && box != box_) emit();
    box_ = box;
    ++rows_;
    double* sum = sums_.data();
    for (std::uint32_t x0 = 0; x0 < width_; x0 += shrink_, sum += kSums) {
      const std::uint32_t x1 = std::min(width_, x0 + shrink_);
      for (std::uint32_t x = x0; x < x1; ++x) {
        const float r = unit(row[x].r), g = unit(row[x].g), b = unit(row[x].b), a = unit(row[x].a);
        sum[0] += a * r;
        sum[1] += a * g;
        sum[2] += a * b;
        sum[3] += a;
        sum[4] += r;
        sum[5] += g;
        sum[6] += b;
      }
    }
  }

  void finish() {
    if (rows_ != 0) emit();
  }

 private:
  static constexpr std::size_t kSums = 7;

  // A box of one pixel is the pixel, as the loader gave it.
  void copy_row(std::uint32_t y, const Imf::Rgba* row) {
    float* out = out_ + static_cast<std::size_t>(y) * width_ * 4;
    for (std::uint32_t x = 0; x < width_; ++x, out += 4) {
      out[0] = row[x].r;
      out[1] = row[x].g;
      out[2] = row[x].b;
      out[3] = kAlphaScale * static_cast<float>(row[x].a);
    }
  }

  void emit() {
    float* out = out_ + static_cast<std::size_t>(box_) * out_width_ * 4;
    const double* sum = sums_.data();
    for (std::uint32_t j = 0; j < out_width_; ++j, out += 4, sum += kSums) {
      const double count = static_cast<double>(std::min(width_ - j * shrink_, shrink_)) * rows_;
      const double weight = sum[3];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(weight > 0 ? sum[c] / weight : sum[4 + c] / count);
      out[3] = static_cast<float>(kAlphaScale * weight / count);
    }
    std::fill(sums_.begin(), sums_.end(), 0.0);
    rows_ = 0;
  }

  std::uint32_t width_;
  std::uint32_t shrink_;
  std::uint32_t out_width_;
  float* out_;
  std::vector<double> sums_;
  std::uint32_t box_ = 0;
  std::uint32_t rows_ = 0;
};

// Where the frame buffer starts for the library, which addresses pixels by their coordinates:
// pixel (left, top) lands at `rows`. Counted in unsigned (wrapping) arithmetic, since the origin
// itself may lie far outside any memory; the library adds the coordinates back the same way.
Imf::Rgba* origin(Imf::Rgba* rows, std::int64_t left, std::int64_t top, std::uint32_t width) {
  const std::uint64_t before = static_cast<std::uint64_t>(left) + static_cast<std::uint64_t>(top) * width;
  return reinterpret_cast<Imf::Rgba*>(reinterpret_cast<std::uintptr_t>(rows) - before * sizeof(Imf::Rgba));
}

// Reads the rows a block at a time; the library's exceptions go through.
std::expected<void, std::string> read_rows(std::string_view bytes, const ExrHeader& header, FloatBoxShrinker& boxes) {
  ByteStream stream(bytes);
  // No worker threads: they would only multiply the blocks held.
  Imf::RgbaInputFile file(stream, 0);
  const Imath::Box2i& window = file.dataWindow();
  if (std::int64_t{window.max.x} - window.min.x + 1 != header.width ||
      std::int64_t{window.max.y} - window.min.y + 1 != header.height)
    return failure("OpenEXR header does not belong to these bytes");
  const std::uint32_t width = header.width;
  std::vector<Imf::Rgba> rows(static_cast<std::size_t>(header.rows_per_read) * width);
  for (std::uint32_t y = 0; y < header.height; y += header.rows_per_read) {
    const std::uint32_t count = std::min(header.rows_per_read, header.height - y);
    const std::int64_t top = std::int64_t{window.min.y} + y;
    file.setFrameBuffer(origin(rows.data(), window.min.x, top, width), 1, width);
    file.readPixels(static_cast<int>(top), static_cast<int>(top + count - 1));
    for (std::uint32_t i = 0; i < count; ++i) boxes.add_row(y + i, rows.data() + static_cast<std::size_t>(i) * width);
  }
  boxes.finish();
  return {};
}

}  // namespace

std::expected<ExrHeader, std::string> read_exr_header(std::string_view bytes) {
  const auto version = read_version(bytes);
  if (!version) return std::unexpected(version.error());
  if (auto sizes = check_attribute_sizes(bytes, Imf::isMultiPart(*version)); !sizes) return std::unexpected(sizes.error());
  try {
    ByteStream stream(bytes);
    stream.seekg(kVersionEnd);
    int flags = *version;
    Imf::Header h;
    h.readFrom(stream, flags);
    return header_from(h, *version);
  } catch (const std::exception& e) {
    return failure(std::string("invalid OpenEXR header: ") + e.what());
  } catch (...) {
    return failure("invalid OpenEXR header");
  }
}

std::expected<ExrPicture, std::string> decode_exr(std::string_view bytes, const ExrHeader& header, int shrink) {
  if (shrink < 1) return failure("OpenEXR shrink factor must be at least 1");
  if (header.width == 0 || header.height == 0 || header.rows_per_read == 0) return failure("OpenEXR picture has no pixels");
  if (header.working_bytes > kMaxWorkingBytes)
    return failure("OpenEXR picture would need more than " + std::to_string(kMaxWorkingBytes) +
                   " bytes of memory to decode");
  const std::uint64_t out_width = reduced_side(header.width, shrink);
  const std::uint64_t out_height = reduced_side(header.height, shrink);
  constexpr auto kMaxSide = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  constexpr std::uint64_t kPixelBytes = 4 * sizeof(float);
  if (out_width > kMaxSide || out_height > kMaxSide ||
      out_width * out_height > std::numeric_limits<std::size_t>::max() / kPixelBytes)
    return failure("OpenEXR picture is too large to decode");

  ExrPicture picture;
  picture.width = static_cast<int>(out_width);
  picture.height = static_cast<int>(out_height);
  picture.pixels.reset(static_cast<float*>(std::malloc(picture.size())));
  if (!picture.pixels) return failure("out of memory for the decoded OpenEXR picture");
  try {
    FloatBoxShrinker boxes(header.width, shrink, picture.pixels.get());
    const auto read = read_rows(bytes, header, boxes);
    if (!read) return std::unexpected(read.error());
  } catch (const std::exception& e) {
    return failure(std::string("invalid OpenEXR data: ") + e.what());
  } catch (...) {
    return failure("invalid OpenEXR data");
  }
  return picture;
}

}  // namespace tarvelo
