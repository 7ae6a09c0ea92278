#include "commands/png_interlaced_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace tarvelo {
namespace {

// The image library's loader's limits: sides up to 10,000,000, ancillary chunks of 50 MiB at
// most and 100 of them kept.
constexpr png_uint_32 kMaxSide = 10'000'000;
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{50} << 20;
constexpr png_uint_32 kMaxChunks = 100;

// Ancillary chunks that nothing here uses, which libpng passes over (their CRCs still checked)
// instead of reading: text and profiles would be inflated, up to 50 MiB each, for nothing. Only
// tRNS counts. Damage in these chunks does not stop the image library's loader either: libpng
// takes it as a benign error, a warning when reading.
constexpr png_byte kUnused[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";

// What the read function reports when the bytes end, kept apart to be told apart.
constexpr const char* kTruncated = "not enough data";

std::unexpected<std::string> failure(std::string why) { return std::unexpected(std::move(why)); }

// One libpng read of bytes in memory. libpng reports an error by a longjmp back to the
// function that last called setjmp on it: every frame in between (libpng's own and the
// callbacks here) and every function that calls setjmp hold only plain data, so nothing is
// left undestroyed; this object, with the destructor, lives in their callers.
class PngRead {
 public:
  explicit PngRead(std::string_view bytes)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}
  ~PngRead() {
    if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
  }
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;

  // Creates libpng's structures, set up as the image library's loader sets them up. False when
  // memory runs out.
  bool start() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, fail, ignore);
    if (png_ == nullptr) return false;
    // As in that loader: profiles are not checked (nor applied), nor is the pixel data's
    // Adler-32 (the chunks' CRCs cover those bytes).
    png_set_option(png_, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_set_option(png_, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_user_limits(png_, kMaxSide, kMaxSide);
    png_set_read_fn(png_, this, read);
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return false;
    png_set_chunk_malloc_max(png_, kMaxChunkBytes);
    png_set_chunk_cache_max(png_, kMaxChunks);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kUnused, sizeof kUnused / 5);
    return true;
  }

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

  std::string error() const {
    if (std::strcmp(error_, kTruncated) == 0) return "PNG data is truncated";
    return std::string("invalid PNG: ") + (error_[0] != '\0' ? error_ : "libpng gave no reason");
  }

 private:
  static void read(png_structp png, png_bytep out, png_size_t length) {
    auto* self = static_cast<PngRead*>(png_get_io_ptr(png));
    if (self->size_ - self->at_ < length) png_error(png, kTruncated);
    std::memcpy(out, self->data_ + self->at_, length);
    self->at_ += length;
  }

  static void fail(png_structp png, png_const_charp message) {
    auto* self = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(self->error_, sizeof self->error_, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
  }

  // As with the image library's loader, warnings (a damaged ancillary chunk, which is then
  // dropped, and the like) do not stop the read.
  static void ignore(png_structp, png_const_charp) {}

  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  char error_[256] = {};
};

// IHDR's fields and tRNS's presence, from libpng once it has read the chunks before IDAT.
struct Info {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int colour = 0;
  int interlace = 0;
  bool transparency = false;
};

// Reads the signature and the chunks up to the first IDAT. False on a libpng error.
bool read_info(const PngRead& r, Info& info) {
  if (setjmp(png_jmpbuf(r.png())) != 0) return false;
  png_read_info(r.png(), r.info());
  png_get_IHDR(r.png(), r.info(), &info.width, &info.height, &info.bit_depth, &info.colour, &info.interlace, nullptr,
               nullptr);
  info.transparency = png_get_valid(r.png(), r.info(), PNG_INFO_tRNS) != 0;
  return true;
}

std::expected<PngHeader, std::string> header_from(const Info& info) {
  PngHeader h;
  h.width = info.width;
  h.height = info.height;
  h.interlaced = info.interlace != PNG_INTERLACE_NONE;
  h.bit_depth = info.bit_depth;
  switch (info.colour) {
    case PNG_COLOR_TYPE_GRAY: h.colour = PngColour::grey; break;
    case PNG_COLOR_TYPE_RGB: h.colour = PngColour::rgb; break;
    case PNG_COLOR_TYPE_PALETTE: h.colour = PngColour::palette; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: h.colour = PngColour::grey_alpha; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: h.colour = PngColour::rgba; break;
    default: return failure("unsupported PNG colour type " + std::to_string(info.colour));
  }
  // libpng drops a tRNS chunk on a type with an alpha channel.
  h.alpha = info.transparency || h.colour == PngColour::grey_alpha || h.colour == PngColour::rgba;
  return h;
}

// Opens `bytes` with libpng and reads the header; `read` is left just before the pixel data.
std::expected<PngHeader, std::string> open(PngRead& read) {
  if (!read.start()) return failure("out of memory for the PNG reader");
  Info info;
  if (!read_info(read, info)) return failure(read.error());
  return header_from(info);
}

// Where the pixels of one pass's rows go: row r of the pass, pixel i, is pixel x0 + i * x_step
// of row y0 + r * y_step. A plain picture is one pass of every pixel.
struct Pass {
  png_uint_32 columns = 0;
  png_uint_32 rows = 0;
  png_uint_32 x0 = 0;
  png_uint_32 x_step = 1;
  png_uint_32 y0 = 0;
  png_uint_32 y_step = 1;
};

Pass pass_of(const PngHeader& h, int pass) {
  if (!h.interlaced) return {h.width, h.height, 0, 1, 0, 1};
  const auto u = [](auto v) { return static_cast<png_uint_32>(v); };
  return {u(PNG_PASS_COLS(h.width, pass)), u(PNG_PASS_ROWS(h.height, pass)),
          u(PNG_PASS_START_COL(pass)),     u(1 << PNG_PASS_COL_SHIFT(pass)),
          u(PNG_PASS_START_ROW(pass)),     u(1 << PNG_PASS_ROW_SHIFT(pass))};
}

// libpng's transforms to 8-bit RGBA, whatever the file holds: palettes to RGB, grey below 8
// bits to 8, tRNS to alpha (png_set_expand does the three), 16 bits to their top 8 (what the
// pipeline's 16-bit to sRGB step gives, where rounding would not), grey to RGB, and a filler
// of 255 for pictures without alpha, so that every row is whole Rgba pixels.
void set_transforms(png_structp png, const PngHeader& h) {
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (!h.alpha) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
}

// Decodes every pass's rows into `row` (room for a whole row) and adds them to `boxes`.
// libpng does not deinterlace (no png_set_interlace_handling), so each row read is one pass's
// pixels, packed; passes without pixels are left out, as libpng leaves them out of the data.
// Nothing after the last row is read. False on a libpng error.
bool read_rows(const PngRead& r, const PngHeader& h, Rgba* row, BoxGrid& boxes) {
  if (setjmp(png_jmpbuf(r.png())) != 0) return false;
  set_transforms(r.png(), h);
  png_read_update_info(r.png(), r.info());
  if (png_get_rowbytes(r.png(), r.info()) != std::size_t{h.width} * sizeof(Rgba))
    png_error(r.png(), "unexpected row size after the transforms");
  auto* bytes = reinterpret_cast<png_bytep>(row);
  const int passes = h.interlaced ? 7 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const Pass p = pass_of(h, pass);
    if (p.columns == 0) continue;
    for (png_uint_32 i = 0; i < p.rows; ++i) {
      png_read_row(r.png(), bytes, nullptr);
      boxes.add(p.y0 + i * p.y_step, p.x0, p.x_step, row, p.columns);
    }
  }
  return true;
}

// a * b, or nothing when it does not fit.
std::optional<std::uint64_t> product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t result = 0;
  if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
  return result;
}

}  // namespace

std::uint64_t PngHeader::library_bytes_per_pixel() const {
  const bool grey = colour == PngColour::grey || colour == PngColour::grey_alpha;
  const std::uint64_t bands = (grey ? 1 : 3) + (alpha ? 1 : 0);
  return bands * (bit_depth > 8 ? 2 : 1);
}

std::expected<PngHeader, std::string> read_png_header(std::string_view bytes) {
  PngRead read(bytes);
  return open(read);
}

std::expected<ReducedPicture, std::string> decode_interlaced_png(std::string_view bytes, const PngHeader& header,
                                                                 int shrink) {
  if (shrink < 1) return failure("PNG shrink factor must be at least 1");
  const std::uint64_t out_width = reduced_side(header.width, shrink);
  const std::uint64_t out_height = reduced_side(header.height, shrink);
  const int bands = header.decoded_bands();
  const auto size = product(out_width * out_height, static_cast<std::uint64_t>(bands));
  constexpr auto kMaxOutSide = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  if (out_width > kMaxOutSide || out_height > kMaxOutSide || !size || *size > std::numeric_limits<std::size_t>::max())
    return failure("PNG picture is too large to decode");

  PngRead read(bytes);
  const auto found = open(read);
  if (!found) return std::unexpected(found.error());
  const PngHeader& h = *found;
  if (h.width != header.width || h.height != header.height || h.interlaced != header.interlaced ||
      h.colour != header.colour || h.bit_depth != header.bit_depth || h.alpha != header.alpha)
    return failure("PNG header does not match the one read before");

  ReducedPicture picture;
  picture.width = static_cast<int>(out_width);
  picture.height = static_cast<int>(out_height);
  picture.bands = bands;
  picture.pixels.reset(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(*size))));
  if (!picture.pixels) return failure("out of memory for the decoded PNG picture");

  BoxGrid boxes(h.width, h.height, shrink, h.alpha);
  std::vector<Rgba> row(h.width);
  if (!read_rows(read, h, row.data(), boxes)) return failure(read.error());
  boxes.finish(picture.pixels.get());
  return picture;
}

}  // namespace tarvelo
