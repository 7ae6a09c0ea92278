#include "pictures/image_commands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>

#include "core/base64.h"
#include "pictures/base64_source.h"
#include "pictures/bmp_reader.h"
#include "pictures/byte_order.h"
#include "pictures/gif_reader.h"
#include "pictures/png_chunks.h"
#include "pictures/vips_library.h"

namespace tarvelo {
namespace {

constexpr std::string_view kLoadPrefix = "Failed to load image: ";
constexpr std::string_view kEncodePrefix = "Failed to encode image: ";

std::unexpected<std::string> load_failure(std::string_view why) {
  return std::unexpected(std::string(kLoadPrefix) + std::string(why));
}

// Only called once `image_library_failure` has found the library running.
const VipsLibrary& vips() { return **vips_library(); }

// Why no picture can be made now; nothing once the library runs. Like the opening, a failure
// to start is not kept, so pictures work again once its cause is gone.
std::optional<std::string> image_library_failure() {
  static std::mutex starting;
  static std::atomic<bool> running{false};
  if (running.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(starting);
  if (running.load(std::memory_order_relaxed)) return std::nullopt;
  const std::string not_started = std::string(kLoadPrefix) + "the image library could not be started";
  const auto library = vips_library();
  if (!library) return not_started + ": " + library.error();
  if ((*library)->init("tarvelo") != 0) return not_started;
  // Every picture is different: a cache of operations would only hold memory.
  (*library)->cache_set_max(0);
  // One worker per picture. The decoders deliver rows one at a time, so more workers only wait
  // for them; and with two, a worker waiting for a TIFF strip (or PNG rows) whose decode failed
  // on the other was handed it as if decoded: the same cut file gave an error on one call and a
  // black picture on the next.
  (*library)->concurrency_set(1);
  // The run-time code generator behind the library's vector paths writes its code to a file in
  // the temporary folder before running it; no step of ours is measurably slower without it.
  (*library)->vector_set_enabled(FALSE);
  // Loaders the library itself does not trust with outside data (ImageMagick, PNM, Radiance,
  // OpenEXR and the like) never run: the formats only they read are refused.
  (*library)->block_untrusted_set(TRUE);
  running.store(true, std::memory_order_release);
  return std::nullopt;
}

struct ObjectRelease {
  void operator()(void* object) const { vips().object_unref(object); }
};
using Image = std::unique_ptr<VipsImage, ObjectRelease>;

enum class PictureFormat { png, jpeg, gif, webp, tiff, bmp, qoi, not_read, unknown };

struct Recognised {
  PictureFormat format = PictureFormat::unknown;
  std::string_view name;  // for the formats that are not read
};

// Told by the leading bytes alone: a name or a MIME type never decides which decoder reads
// the data, so a PDF or an SVG, which the library could also render, is never opened.
Recognised recognise(std::string_view b) {
  using namespace std::string_view_literals;
  using enum PictureFormat;
  if (b.starts_with("\x89PNG\r\n\x1a\n"sv)) return {png};
  if (b.starts_with("\xff\xd8\xff"sv)) return {jpeg};
  if (b.starts_with("GIF87a"sv) || b.starts_with("GIF89a"sv)) return {gif};
  if (b.size() >= 12 && b.starts_with("RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return {webp};
  if (b.starts_with("II*\0"sv) || b.starts_with("MM\0*"sv) || b.starts_with("II+\0"sv) || b.starts_with("MM\0+"sv))
    return {tiff};
  if (b.starts_with("BM"sv)) return {bmp};
  if (b.starts_with("qoif"sv)) return {qoi};
  // P1 to P6 and the float maps PF and Pf, each followed by white space.
  if (b.size() >= 3 && b[0] == 'P' && "123456fF"sv.find(b[1]) != std::string_view::npos &&
      " \t\r\n"sv.find(b[2]) != std::string_view::npos)
    return {not_read, "PNM"};
  if (b.starts_with("#?RADIANCE"sv) || b.starts_with("#?RGBE"sv)) return {not_read, "Radiance HDR"};
  if (b.starts_with("\x76\x2f\x31\x01"sv)) return {not_read, "OpenEXR"};
  if (b.starts_with("farbfeld"sv)) return {not_read, "farbfeld"};
  if (b.starts_with("\0\0\1\0"sv)) return {not_read, "ICO"};
  if (b.starts_with("DDS "sv)) return {not_read, "DDS"};
  return {};
}

// The checks that come before any pixel is decoded, so a small file that declares a huge
// picture is refused from its header: first the decoder's memory limit, then the dimensions.
std::optional<std::string> size_refusal(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
  constexpr std::uint64_t limit = kMaxDecodedImageBytes;
  const bool too_much =
      width != 0 && height != 0 && (height > limit / width || width * height > limit / bytes_per_pixel);
  if (too_much) {
    return std::string(kLoadPrefix) + "the decoded picture would need more than " + std::to_string(limit) +
           " bytes of memory";
  }
  if (width > kMaxImageDimension || height > kMaxImageDimension) {
    return "Image dimensions too large: " + std::to_string(width) + "x" + std::to_string(height) +
           " (max: " + std::to_string(kMaxImageDimension) + "x" + std::to_string(kMaxImageDimension) + ")";
  }
  return std::nullopt;
}

// An animated WebP is decoded onto its canvas, whatever the size of its frames: the loader holds
// two canvases of 4 bytes a pixel (the frame being drawn and the picture it hands on), so a
// 92-byte file declaring a 10000x10000 canvas took 826 MiB. Refused from the VP8X chunk, whose
// flags say the file is animated and which declares the canvas, before the loader runs.
std::optional<std::string> animated_webp_refusal(std::string_view bytes) {
  constexpr std::size_t kVp8x = 12;  // after "RIFF", the file's size and "WEBP"
  constexpr unsigned kAnimationFlag = 0x02;
  constexpr std::uint64_t kCanvasBytesPerPixel = std::uint64_t{2} * 4;
  if (bytes.size() < kVp8x + 18 || bytes.substr(kVp8x, 4) != "VP8X") return std::nullopt;
  if ((static_cast<unsigned char>(bytes[kVp8x + 8]) & kAnimationFlag) == 0) return std::nullopt;
  const std::uint64_t width = std::uint64_t{little_endian_24(bytes, kVp8x + 12)} + 1;
  const std::uint64_t height = std::uint64_t{little_endian_24(bytes, kVp8x + 15)} + 1;
  return size_refusal(width, height, kCanvasBytesPerPixel);
}

void free_pixels(VipsImage*, void* pixels) { std::free(pixels); }

// Hands pixels put in memory by a reader of ours or by qoi.h (from malloc) to an image, which
// frees them when it closes.
std::expected<Image, std::string> image_taking(void* pixels, std::size_t size, int width, int height, int bands) {
  Image image(vips().image_new_from_memory(pixels, size, width, height, bands, VIPS_FORMAT_UCHAR));
  if (!image) {
    std::free(pixels);
    return load_failure("the decoded pixels could not be taken");
  }
  vips().signal_connect_data(image.get(), "postclose", G_CALLBACK(free_pixels), pixels, nullptr, GConnectFlags{});
  // Labelled on the image itself, which is new and ours alone: a labelled copy would be a view
  // that is copied whole again when it is read.
  image->Type = VIPS_INTERPRETATION_sRGB;
  return image;
}

// A reader that reduces while it decodes reduces as far as keeps both sides at least twice the
// thumbnail's, so that the Lanczos3 step still has detail to work from.
int reduction_for(const ImageSize& full) {
  const ImageSize target = thumbnail_size(full.width, full.height);
  return std::max(1, std::min(full.width / (2 * target.width), full.height / (2 * target.height)));
}

// Whether the QOI ops between the header and the end marker give `pixels` pixels, each op
// whole. qoi.h does not check: when the ops run out it repeats the last pixel to the end, so a
// 23-byte file declaring 10000x10000 gave a whole picture, and an op cut by the marker reads the
// marker's bytes as colours.
bool qoi_ops_cover(std::string_view ops, std::uint64_t pixels) {
  std::uint64_t covered = 0;
  std::size_t at = 0;
  while (covered < pixels && at < ops.size()) {
    const auto op = static_cast<unsigned char>(ops[at]);
    std::size_t length = 1;
    std::uint64_t count = 1;
    if (op == 0xfe) {
      length = 4;  // RGB
    } else if (op == 0xff) {
      length = 5;  // RGBA
    } else if ((op & 0xc0) == 0x80) {
      length = 2;  // luma difference
    } else if ((op & 0xc0) == 0xc0) {
      count = (op & 0x3fu) + 1;  // run
    }
    if (ops.size() - at < length) return false;
    at += length;
    covered += count;
  }
  return covered >= pixels;
}

// QOI through the format's own decoder (qoi.h), after its header's size has been checked and
// its ops counted: the decoder reads a cut-off file as if the last pixel went on repeating.
std::expected<Image, std::string> open_qoi(std::string_view bytes) {
  constexpr std::size_t kHeader = 14;
  constexpr std::string_view kEnd("\0\0\0\0\0\0\0\1", 8);
  if (bytes.size() < kHeader + kEnd.size() || !bytes.ends_with(kEnd)) return load_failure("QOI data is truncated");
  const std::uint32_t width = big_endian_32(bytes, 4);
  const std::uint32_t height = big_endian_32(bytes, 8);
  const int channels = static_cast<unsigned char>(bytes[12]);
  if (width == 0 || height == 0 || (channels != 3 && channels != 4)) return load_failure("invalid QOI header");
  if (auto refusal = size_refusal(width, height, static_cast<std::uint64_t>(channels)))
    return std::unexpected(*refusal);
  if (!qoi_ops_cover(bytes.substr(kHeader, bytes.size() - kHeader - kEnd.size()), std::uint64_t{width} * height))
    return load_failure("QOI data is truncated");
  qoi_desc description{};
  void* pixels = qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &description, 0);
  if (!pixels) return load_failure("invalid QOI data");
  return image_taking(pixels, std::size_t{width} * height * static_cast<std::size_t>(channels), static_cast<int>(width),
                      static_cast<int>(height), channels);
}

// The picture one of our own reducing readers made from a header whose size passed the checks,
// handed to the library without a copy.
std::expected<Image, std::string> reduced_image(std::expected<ReducedPicture, std::string> picture) {
  if (!picture) return load_failure(picture.error());
  const std::size_t size = picture->size();
  return image_taking(picture->pixels.release(), size, picture->width, picture->height, picture->bands);
}

// The size a reader of ours declares: refused before anything is decoded, or kept as the
// picture's own size, which the size rule needs and a reduced decode no longer shows.
std::optional<std::string> take_declared_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                                              ImageSize& full_size) {
  if (auto refusal = size_refusal(width, height, bytes_per_pixel)) return refusal;
  full_size = {static_cast<int>(width), static_cast<int>(height)};
  return std::nullopt;
}

// BMP is read by our own reader: the image library reaches it only through ImageMagick, whose
// run-length BMP gives the pixels a file never sets different values on every run. The picture
// is decoded already reduced.
std::expected<Image, std::string> open_bmp(std::string_view bytes, ImageSize& full_size) {
  const auto header = read_bmp_header(bytes);
  if (!header) return load_failure(header.error());
  const auto bytes_per_pixel = static_cast<std::uint64_t>(header->decoded_bands());
  if (auto refusal = take_declared_size(header->width, header->height, bytes_per_pixel, full_size))
    return std::unexpected(*refusal);
  return reduced_image(decode_bmp(bytes, *header, reduction_for(full_size)));
}

// GIF is read by our own reader: the image library's GIF loader answers a code outside the LZW
// table with an error on some calls and a picture of whatever its memory held on others,
// whatever its `fail_on`. The first frame is decoded already reduced.
std::expected<Image, std::string> open_gif(std::string_view bytes, ImageSize& full_size) {
  const auto header = read_gif_header(bytes);
  if (!header) return load_failure(header.error());
  const auto bytes_per_pixel = static_cast<std::uint64_t>(header->decoded_bands());
  // A frame reaching far past a small screen is cut, but each of its rows is decoded whole.
  if (auto refusal = size_refusal(header->extent_width, header->extent_height, bytes_per_pixel))
    return std::unexpected(*refusal);
  if (auto refusal = take_declared_size(header->width, header->height, bytes_per_pixel, full_size))
    return std::unexpected(*refusal);
  return reduced_image(decode_gif(bytes, *header, reduction_for(full_size)));
}

// Sequential: the pixels stream once into memory (a loader that must hold the picture whole
// holds it in memory, never in a temporary file: see limit_image_loaders). Truncated data is an
// error, not a picture padded with grey.
template <typename Loader, typename... Arguments>
int load(Loader loader, Arguments... arguments) {
  return loader(arguments..., "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
}

struct PictureSource {
  // The picture's own size, when the picture opened is already reduced.
  ImageSize full_size;
  // The format's name, set for the library's loaders.
  std::string_view format = "picture";
};

// Why a picture the library's loader was given could not be had. The library's own message is
// not used: its decoders, its worker threads included, write every message into one buffer for
// the whole process, so calls running at once would read, clear or join one another's texts.
std::unexpected<std::string> undecodable(const PictureSource& source) {
  return load_failure("the " + std::string(source.format) + " data could not be decoded");
}

// libjpeg decodes at 1/2, 1/4 or 1/8 of the size for a fraction of the work and memory. The
// largest factor that keeps both sides at least as large as the thumbnail is taken; the Lanczos3
// step then gives the exact size from there. Sides are divided rounding down, though libjpeg
// rounds up: a side that a factor would bring below one pixel (which the library's loader does
// not survive) thus never gets it.
int jpeg_shrink_for(const ImageSize& full) {
  const ImageSize target = thumbnail_size(full.width, full.height);
  for (const int k : {8, 4, 2})
    if (full.width / k >= target.width && full.height / k >= target.height) return k;
  return 1;
}

// A JPEG is opened twice when it is far larger than the thumbnail: once for its size, which the
// checks and the size rule need, then reduced. Both open only the header. A progressive JPEG is
// held whole as coefficients whatever the scale; libjpeg's own memory cap (set at start-up)
// refuses one that would need more than the decode limit.
int load_jpeg(std::string_view bytes, VipsImage** out, PictureSource& source) {
  const VipsLibrary& lib = vips();
  void* data = const_cast<char*>(bytes.data());
  if (load(lib.jpegload_buffer, data, bytes.size(), out) != 0) return -1;
  Image full(*out);
  source.full_size = {full->Xsize, full->Ysize};
  const int shrink = jpeg_shrink_for(source.full_size);
  // A picture refused by its size is refused as it is, by the common check.
  if (shrink == 1 || full->Xsize > kMaxImageDimension || full->Ysize > kMaxImageDimension) {
    *out = full.release();
    return 0;
  }
  return load(lib.jpegload_buffer, data, bytes.size(), out, "shrink", shrink);
}

// libwebp decodes a picture whole: one far larger than the thumbnail is scaled by libwebp while
// it decodes, so that only the scaled picture is held. (A lossless one is still held whole by
// libwebp, 4 bytes a pixel, which the common size check bounds.)
int load_webp(std::string_view bytes, VipsImage** out, PictureSource& source) {
  const VipsLibrary& lib = vips();
  void* data = const_cast<char*>(bytes.data());
  if (load(lib.webpload_buffer, data, bytes.size(), out) != 0) return -1;
  Image full(*out);
  source.full_size = {full->Xsize, full->Ysize};
  const int shrink = reduction_for(source.full_size);
  if (shrink == 1 || full->Xsize > kMaxImageDimension || full->Ysize > kMaxImageDimension) {
    *out = full.release();
    return 0;
  }
  return load(lib.webpload_buffer, data, bytes.size(), out, "scale", 1.0 / shrink);
}

// The call's picture file, told by its leading bytes. A PNG stays in the call's text, which its
// loader reads a piece at a time from front to back (a 4000x3000 PNG is a 6.7 MB file, which was
// held decoded beside its 8.9 MB text for the whole decode); every other format is decoded
// whole, as our own readers and the other loaders read it where they please.
struct PictureFile {
  Recognised recognised;
  std::optional<Base64Bytes> png;
  std::string bytes;
};

std::expected<PictureFile, std::string> picture_file(std::string_view text) {
  // The first 16 characters stand for the 12 bytes that tell every format apart. When they are
  // not Base64, neither is the whole text, whose decoding then says why.
  constexpr std::size_t kLeadingText = 16;
  const auto leading = base64_decode(text.substr(0, kLeadingText));
  PictureFile file{leading ? recognise(*leading) : Recognised{}};
  if (file.recognised.format == PictureFormat::png) {
    auto png = Base64Bytes::of(text);
    if (!png) return std::unexpected(std::move(png.error()));
    file.png = *png;
    return file;
  }
  auto bytes = base64_decode(text);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  file.bytes = std::move(*bytes);
  return file;
}

// The header a loader of the library read (`status` its answer), refused by the picture's
// declared size before any pixel is decoded. The size checked is the whole picture's, as the
// loaders that hold a picture whole (interlaced PNG, lossless WebP) need it.
std::expected<Image, std::string> checked_header(int status, VipsImage* out, const PictureSource& source) {
  if (status != 0) return undecodable(source);
  Image header(out);
  const ImageSize full = source.full_size.width != 0 ? source.full_size : ImageSize{header->Xsize, header->Ysize};
  const std::uint64_t bytes_per_pixel =
      static_cast<std::uint64_t>(header->Bands) * vips().format_sizeof(header->BandFmt);
  if (auto refusal = size_refusal(static_cast<std::uint64_t>(full.width), static_cast<std::uint64_t>(full.height),
                                  bytes_per_pixel))
    return std::unexpected(*refusal);
  return header;
}

// The loader reads the file out of the call's text through a source of ours, which decodes only
// the pieces it asks for.
std::expected<Image, std::string> open_png(const Base64Bytes& file, PictureSource& source) {
  const auto read = [&file](std::size_t offset, char* out, std::size_t length) {
    return file.read(offset, out, length);
  };
  if (auto refusal = png_chunk_refusal(file.size(), read)) return load_failure(*refusal);
  const VipsLibrary& lib = vips();
  source.format = "PNG";
  VipsSource* text = base64_source(lib, file);
  if (!text) return undecodable(source);
  VipsImage* out = nullptr;
  const int status = load(lib.pngload_source, text, &out);
  // The image, when there is one, holds the source as long as it needs it.
  lib.object_unref(text);
  return checked_header(status, out, source);
}

// Reads the picture's header and refuses it by its declared size before any pixel is decoded:
// the library's loaders read only the header here (`decode_narrowed` pulls the pixels); our BMP
// and GIF readers and qoi.h come after their own header's check. The loaders read the file's
// bytes where they are, without a copy.
std::expected<Image, std::string> open_picture(const PictureFile& file, PictureSource& source) {
  const std::string_view bytes = file.bytes;
  switch (file.recognised.format) {
    case PictureFormat::unknown: return load_failure("unrecognised image format");
    case PictureFormat::not_read: return load_failure(std::string(file.recognised.name) + " pictures are not read");
    case PictureFormat::bmp: return open_bmp(bytes, source.full_size);
    case PictureFormat::gif: return open_gif(bytes, source.full_size);
    case PictureFormat::qoi: return open_qoi(bytes);
    case PictureFormat::png: return open_png(*file.png, source);
    case PictureFormat::webp:
      if (auto refusal = animated_webp_refusal(bytes)) return std::unexpected(*refusal);
      break;
    default: break;
  }
  const VipsLibrary& lib = vips();
  void* data = const_cast<char*>(bytes.data());
  VipsImage* out = nullptr;
  int status = 0;
  switch (file.recognised.format) {
    case PictureFormat::jpeg:
      source.format = "JPEG";
      status = load_jpeg(bytes, &out, source);
      break;
    case PictureFormat::webp:
      source.format = "WebP";
      status = load_webp(bytes, &out, source);
      break;
    default:
      source.format = "TIFF";
      status = load(lib.tiffload_buffer, data, bytes.size(), &out);
      break;
  }
  return checked_header(status, out, source);
}

// A fixed text of ours for each step, for the reason `undecodable` gives.
std::unexpected<std::string> encode_failure(std::string_view step) {
  return std::unexpected(std::string(kEncodePrefix) + std::string(step));
}
constexpr std::string_view kNotSrgb = "the picture's pixels could not be made 8-bit sRGB";
constexpr std::string_view kNotResampled = "the picture could not be resampled";

// What the encoder takes: 8-bit sRGB without transparency. Only describes the work; a pixel
// format with no way to sRGB is refused here, before anything is decoded.
std::expected<Image, std::string> as_encoder_input(VipsImage* picture) {
  const VipsLibrary& lib = vips();
  VipsImage* out = nullptr;
  if (lib.colourspace(picture, &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return encode_failure(kNotSrgb);
  Image input(out);
  if (input->BandFmt != VIPS_FORMAT_UCHAR) {
    if (lib.cast(input.get(), &out, VIPS_FORMAT_UCHAR, nullptr) != 0) return encode_failure(kNotSrgb);
    input.reset(out);
  }
  // JPEG has no transparency: lay the picture on white rather than on whatever colour the
  // transparent pixels happen to hold.
  if (lib.image_hasalpha(input.get())) {
    VipsArrayDouble* white = lib.array_double_newv(3, 255.0, 255.0, 255.0);
    const int status = lib.flatten(input.get(), &out, "background", white, nullptr);
    lib.area_unref(reinterpret_cast<VipsArea*>(white));
    if (status != 0) return encode_failure(kNotSrgb);
    input.reset(out);
  }
  if (input->Bands > 3) {
    if (lib.extract_band(input.get(), &out, 0, "n", 3, nullptr) != 0) return encode_failure(kNotSrgb);
    input.reset(out);
  }
  return input;
}

int lanczos3(decltype(VipsLibrary::reduceh) reduce, VipsImage* in, VipsImage** out, double shrink) {
  return reduce(in, out, shrink, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0, nullptr);
}

// The resampling is pure Lanczos3 over every source pixel (gap 0: no box shrink first), one
// direction at a time with its own scale, so the result has exactly the size of the rule.

// Rows handed from the decoding thread to the narrowing one, and the strips that exist at once:
// one being decoded while the other is narrowed. What is held beside the narrow result is two
// strips, never the picture, and the same two buffers serve the whole picture. With 32 rows
// rather than 64 the peak of a 4000x3000 PNG is 3.5 MiB lower (the library's regions of a strip
// shrink with it) and the time the same; at 16 the work per strip starts to cost time.
constexpr int kStripRows = 32;
constexpr std::size_t kStrips = 2;

struct Strip {
  std::unique_ptr<unsigned char, decltype(&std::free)> pixels{nullptr, &std::free};
  int top = 0;
  int rows = 0;
};

// Strips going round between the decoder, which fills them in order, and the narrowing side,
// which hands each back once narrowed. Either side may give up: the other then stops too.
class StripQueue {
 public:
  // A strip to fill: a new one while fewer than kStrips exist, else the next handed back.
  // Nothing once the narrowing side has given up.
  std::optional<Strip> take_empty() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return abandoned_ || made_ < kStrips || !empty_.empty(); });
    if (abandoned_) return std::nullopt;
    if (empty_.empty()) {
      ++made_;
      return Strip{};
    }
    Strip strip = std::move(empty_.front());
    empty_.pop_front();
    return strip;
  }
  void push(Strip strip) {
    std::lock_guard lock(mutex_);
    filled_.push_back(std::move(strip));
    changed_.notify_all();
  }
  // Nothing once the decoder has finished or given up.
  std::optional<Strip> pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_ || !filled_.empty(); });
    if (filled_.empty()) return std::nullopt;
    Strip strip = std::move(filled_.front());
    filled_.pop_front();
    return strip;
  }
  void give_back(Strip strip) {
    std::lock_guard lock(mutex_);
    empty_.push_back(std::move(strip));
    changed_.notify_all();
  }
  void finish(bool decoded) {
    std::lock_guard lock(mutex_);
    finished_ = true;
    decoded_ = decoded;
    changed_.notify_all();
  }
  void abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }
  bool decoded() {
    std::lock_guard lock(mutex_);
    return decoded_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Strip> filled_;
  std::deque<Strip> empty_;
  std::size_t made_ = 0;
  bool finished_ = false;
  bool decoded_ = false;
  bool abandoned_ = false;
};

// Decodes `picture` top to bottom, a strip at a time, on the calling thread alone: a decoder
// that fails fails here, and no other thread is ever handed the rows it failed to make (with
// two library workers on one picture, a cut file gave an error on one call and a picture on
// the next).
// The size of a pixel and of a row (the header's macros call into the library, which is not linked).
std::size_t pixel_bytes(const VipsImage* image) {
  return static_cast<std::size_t>(image->Bands) * static_cast<std::size_t>(vips().format_sizeof(image->BandFmt));
}
std::size_t row_bytes_of(const VipsImage* image) { return pixel_bytes(image) * static_cast<std::size_t>(image->Xsize); }

// Rows `top` to `top + rows` of a region prepared over the image's whole width, to `out`.
void copy_rows(const VipsRegion& region, int top, int rows, unsigned char* out, std::size_t row_bytes) {
  for (int y = 0; y < rows; ++y)
    std::memcpy(out + row_bytes * static_cast<std::size_t>(y),
                region.data + region.bpl * static_cast<std::size_t>(top + y - region.valid.top), row_bytes);
}

// Computes `image` whole into `out` (rows of `out_row` bytes) on the calling thread. The
// library's own way (copy_memory) hands the work to its worker threads, which GLib starts with
// the scheduling settings of whichever thread first made a thread pool in the process: in the
// window that is a thread of ordinary niceness, so half of every picture left the background
// and took the processor from the overlay's threads. Here it stays on the picture's threads.
bool compute_here(VipsImage* image, unsigned char* out, std::size_t out_row) {
  const VipsLibrary& lib = vips();
  if (row_bytes_of(image) != out_row) return false;
  VipsRegion* region = lib.region_new(image);
  if (!region) return false;
  VipsRect all{0, 0, image->Xsize, image->Ysize};
  const bool made = lib.region_prepare(region, &all) == 0;
  if (made) copy_rows(*region, 0, image->Ysize, out, out_row);
  lib.object_unref(region);
  return made;
}

// An 8-bit `image` computed whole into an image of its own in memory, on the calling thread;
// nothing when it could not be.
Image computed_here(VipsImage* image) {
  const std::size_t row = row_bytes_of(image);
  const std::size_t bytes = row * static_cast<std::size_t>(image->Ysize);
  std::unique_ptr<unsigned char, decltype(&std::free)> pixels(static_cast<unsigned char*>(std::malloc(bytes)),
                                                              &std::free);
  if (!pixels || !compute_here(image, pixels.get(), row)) return Image{};
  auto made = image_taking(pixels.release(), bytes, image->Xsize, image->Ysize, image->Bands);
  return made ? std::move(*made) : Image{};
}

void decode_strips(VipsImage* picture, StripQueue& queue) {
  const VipsLibrary& lib = vips();
  const std::size_t row_bytes = row_bytes_of(picture);
  VipsRegion* region = lib.region_new(picture);
  bool decoded = region != nullptr;
  // Every strip but the last has kStripRows rows: its buffer, made for the first, fits them all.
  const std::size_t strip_bytes = row_bytes * static_cast<std::size_t>(std::min(kStripRows, picture->Ysize));
  for (int top = 0; decoded && top < picture->Ysize; top += kStripRows) {
    const int rows = std::min(kStripRows, picture->Ysize - top);
    VipsRect area{0, top, picture->Xsize, rows};
    std::optional<Strip> strip = queue.take_empty();
    if (!strip) {
      decoded = false;
      break;
    }
    if (!strip->pixels) strip->pixels.reset(static_cast<unsigned char*>(std::malloc(strip_bytes)));
    if (!strip->pixels || lib.region_prepare(region, &area) != 0) {
      decoded = false;
      break;
    }
    copy_rows(*region, top, rows, strip->pixels.get(), row_bytes);
    strip->top = top;
    strip->rows = rows;
    queue.push(std::move(*strip));
  }
  if (region) lib.object_unref(region);
  queue.finish(decoded);
}

// The horizontal pass of one strip, each row on its own as in the whole picture, written to
// its rows of `out` (`out_row` bytes a row).
bool narrow_strip(const Strip& strip, VipsImage* picture, const ImageSize& size, unsigned char* out,
                  std::size_t out_row) {
  const VipsLibrary& lib = vips();
  const Image rows(lib.image_new_from_memory(strip.pixels.get(), row_bytes_of(picture) * strip.rows, picture->Xsize,
                                             strip.rows, picture->Bands, picture->BandFmt));
  if (!rows) return false;
  rows->Type = picture->Type;
  VipsImage* reduced = nullptr;
  if (lanczos3(lib.reduceh, rows.get(), &reduced, static_cast<double>(picture->Xsize) / size.width) != 0) return false;
  const Image reducing(reduced);
  if (reducing->Ysize != strip.rows) return false;
  return compute_here(reducing.get(), out + out_row * static_cast<std::size_t>(strip.top), out_row);
}

// The horizontal pass reads the picture as it is decoded, so the full-size picture is never
// held whole; its narrow result is. A decoder hands its rows over one at a time, so the rows
// are decoded on a thread of their own while this one narrows those decoded before: the two
// halves of the work overlap. A fault in the data shows here.
std::expected<Image, std::string> decode_narrowed(VipsImage* picture, const ImageSize& size,
                                                  const PictureSource& source) {
  const VipsLibrary& lib = vips();
  if (size.width == picture->Xsize) {
    Image whole = computed_here(picture);
    if (!whole) return undecodable(source);
    return whole;
  }
  const std::size_t out_row = static_cast<std::size_t>(size.width) * pixel_bytes(picture);
  const std::size_t out_size = out_row * static_cast<std::size_t>(picture->Ysize);
  std::unique_ptr<unsigned char, decltype(&std::free)> out(static_cast<unsigned char*>(std::malloc(out_size)),
                                                           &std::free);
  if (!out) return undecodable(source);
  StripQueue queue;
  // Started here, so it runs as this thread does (its niceness among others).
  std::thread decoder([&] {
    decode_strips(picture, queue);
    lib.thread_shutdown();
  });
  bool narrowed = true;
  while (auto strip = queue.pop()) {
    if (!narrow_strip(*strip, picture, size, out.get(), out_row)) {
      narrowed = false;
      queue.abandon();
      break;
    }
    queue.give_back(std::move(*strip));
  }
  decoder.join();
  if (!narrowed || !queue.decoded()) return undecodable(source);
  // 8-bit sRGB, as the encoder's input always is.
  auto whole = image_taking(out.release(), out_size, size.width, picture->Ysize, picture->Bands);
  if (!whole) return undecodable(source);
  return whole;
}

// The vertical pass, made whole in one go (the encoder would ask for it strip by strip and
// make it redo overlapping rows), then the JPEG file.
std::expected<std::string, std::string> finish_jpeg(Image narrowed, const ImageSize& size) {
  const VipsLibrary& lib = vips();
  if (size.height != narrowed->Ysize) {
    VipsImage* out = nullptr;
    if (lanczos3(lib.reducev, narrowed.get(), &out, static_cast<double>(narrowed->Ysize) / size.height) != 0)
      return encode_failure(kNotResampled);
    const Image reduced(out);
    Image whole = computed_here(reduced.get());
    if (!whole) return encode_failure(kNotResampled);
    narrowed = std::move(whole);
  }
  void* data = nullptr;
  std::size_t length = 0;
  if (lib.jpegsave_buffer(narrowed.get(), &data, &length, "Q", kThumbnailJpegQuality, "strip", TRUE, nullptr) != 0)
    return encode_failure("the JPEG encoder failed");
  const std::unique_ptr<void, decltype(VipsLibrary::free)> jpeg(data, lib.free);
  return std::string(static_cast<const char*>(jpeg.get()), length);
}

}  // namespace

ImageSize thumbnail_size(int width, int height) {
  if (width <= kThumbnailMaxSide && height <= kThumbnailMaxSide) return {width, height};
  const float ratio = static_cast<float>(kThumbnailMaxSide) / static_cast<float>(std::max(width, height));
  const float box_width = std::max(1.0f, std::trunc(static_cast<float>(width) * ratio));
  const float box_height = std::max(1.0f, std::trunc(static_cast<float>(height) * ratio));
  const double scale = std::min(static_cast<double>(box_width) / width, static_cast<double>(box_height) / height);
  const auto side = [scale](int length) { return std::max(1, static_cast<int>(std::round(length * scale))); };
  return {side(width), side(height)};
}

CommandAnswer process_image(std::string_view image_data) {
  if (image_data.size() > kMaxImageDataBytes) {
    return std::unexpected("Image data too large: " + std::to_string(image_data.size()) +
                           " bytes (max: " + std::to_string(kMaxImageDataBytes) + " bytes)");
  }
  std::string_view payload = image_data;
  if (const auto comma = image_data.find(','); comma != std::string_view::npos) {
    payload = image_data.substr(comma + 1);
    payload = payload.substr(0, payload.find(','));
  }
  auto file = picture_file(payload);
  if (!file) return std::unexpected("Failed to decode base64: " + file.error());

  if (auto failure = image_library_failure()) return std::unexpected(std::move(*failure));
  std::string jpeg;
  {
    PictureSource source;
    auto opened = open_picture(*file, source);
    if (!opened) return std::unexpected(opened.error());
    auto input = as_encoder_input(opened->get());
    if (!input) return std::unexpected(input.error());
    // A reduced decode sets the picture's own size apart from what was opened.
    const ImageSize full = source.full_size.width != 0 ? source.full_size : ImageSize{(*input)->Xsize, (*input)->Ysize};
    const ImageSize size = thumbnail_size(full.width, full.height);
    auto narrowed = decode_narrowed(input->get(), size, source);
    if (!narrowed) return std::unexpected(narrowed.error());
    // Every pixel has been read: the file's bytes can go before the rest of the work.
    opened->reset();
    input->reset();
    std::string().swap(file->bytes);
    auto encoded = finish_jpeg(std::move(*narrowed), size);
    if (!encoded) return std::unexpected(encoded.error());
    jpeg = std::move(*encoded);
  }
  return "\"data:image/jpeg;base64," + base64_encode(jpeg) + '"';
}

}  // namespace tarvelo
