#include "commands/image_commands.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "commands/base64.h"
#include "commands/bmp_reader.h"
#include "commands/exr_reader.h"
#include "commands/gif_reader.h"
#include "commands/jpeg_dc_reader.h"
#include "commands/png_interlaced_reader.h"
#include "commands/pnm_header.h"
#include "commands/qoi_reader.h"
#include "commands/vips_library.h"
#include "core/system_error.h"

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
  // The decoders deliver rows one at a time, so more workers per picture only wait for them
  // while holding buffers: two were measured fastest, and lightest, for every format tried.
  (*library)->concurrency_set(2);
  // The run-time code generator behind the library's vector paths writes its code to a file in
  // the temporary folder before running it; no step of ours is measurably slower without it.
  (*library)->vector_set_enabled(FALSE);
  running.store(true, std::memory_order_release);
  return std::nullopt;
}

struct ObjectRelease {
  void operator()(void* object) const { vips().object_unref(object); }
};
using Image = std::unique_ptr<VipsImage, ObjectRelease>;
using Source = std::unique_ptr<VipsSource, ObjectRelease>;

// The library's message for the failure just met, on one line. Its error buffer is shared
// by the process and only grows, so it is emptied after every failure: taking the copy does.
std::string library_text(std::string_view when_silent) {
  const std::unique_ptr<char, decltype(VipsLibrary::free)> buffer(vips().error_buffer_copy(), vips().free);
  std::vector<std::string_view> lines;
  std::string_view rest = buffer ? std::string_view(buffer.get()) : std::string_view();
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // Some loaders report the same failure twice.
    if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (lines.empty()) return std::string(when_silent);
  std::string text(lines.front());
  for (std::size_t i = 1; i < lines.size(); ++i) text.append("; ").append(lines[i]);
  return text;
}

enum class PictureFormat { png, jpeg, gif, webp, tiff, pnm, radiance, openexr, qoi, farbfeld, bmp, ico, dds, unknown };

// Told by the leading bytes alone: a name or a MIME type never decides which decoder reads
// the data, so a PDF or an SVG, which the library could also render, is never opened.
PictureFormat recognise(std::string_view b) {
  using namespace std::string_view_literals;
  if (b.starts_with("\x89PNG\r\n\x1a\n"sv)) return PictureFormat::png;
  if (b.starts_with("\xff\xd8\xff"sv)) return PictureFormat::jpeg;
  if (b.starts_with("GIF87a"sv) || b.starts_with("GIF89a"sv)) return PictureFormat::gif;
  if (b.size() >= 12 && b.starts_with("RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return PictureFormat::webp;
  if (b.starts_with("II*\0"sv) || b.starts_with("MM\0*"sv) || b.starts_with("II+\0"sv) || b.starts_with("MM\0+"sv))
    return PictureFormat::tiff;
  // P1 to P6 and the float maps PF and Pf, each followed by white space.
  if (b.size() >= 3 && b[0] == 'P' && "123456fF"sv.find(b[1]) != std::string_view::npos &&
      " \t\r\n"sv.find(b[2]) != std::string_view::npos)
    return PictureFormat::pnm;
  if (b.starts_with("#?RADIANCE"sv) || b.starts_with("#?RGBE"sv)) return PictureFormat::radiance;
  if (b.starts_with("\x76\x2f\x31\x01"sv)) return PictureFormat::openexr;
  if (b.starts_with("qoif"sv)) return PictureFormat::qoi;
  if (b.starts_with("farbfeld"sv)) return PictureFormat::farbfeld;
  if (b.starts_with("BM"sv)) return PictureFormat::bmp;
  if (b.starts_with("\0\0\1\0"sv)) return PictureFormat::ico;
  if (b.starts_with("DDS "sv)) return PictureFormat::dds;
  return PictureFormat::unknown;
}

// The checks that come before any pixel is decoded, so a small file that declares a huge
// picture is refused from its header: first the decoder's memory limit, then the dimensions.
std::optional<std::string> size_refusal(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                                        std::uint64_t limit = kMaxDecodedImageBytes) {
  const bool too_much =
      width != 0 && height != 0 && (height > limit / width || width * height > limit / bytes_per_pixel);
  if (too_much) {
    return std::string(kLoadPrefix) + "the decoded picture would need more than " + std::to_string(limit) +
           " bytes of memory";
  }
  if (width > kMaxImageDimension || height > kMaxImageDimension) {
    return "Image dimensions too large: " + std::to_string(width) + "x" + std::to_string(height) + " (max: " +
           std::to_string(kMaxImageDimension) + "x" + std::to_string(kMaxImageDimension) + ")";
  }
  return std::nullopt;
}

std::uint32_t big_endian_32(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void free_pixels(VipsImage*, void* pixels) { std::free(pixels); }

// Hands pixels that our own readers put in memory (from malloc) to an image, which frees them
// when it closes.
std::expected<Image, std::string> image_taking(void* pixels, std::size_t size, int width, int height, int bands,
                                               VipsBandFormat format, VipsInterpretation interpretation) {
  Image image(vips().image_new_from_memory(pixels, size, width, height, bands, format));
  if (!image) {
    std::free(pixels);
    return load_failure(library_text("the decoded pixels could not be taken"));
  }
  vips().signal_connect_data(image.get(), "postclose", G_CALLBACK(free_pixels), pixels, nullptr, GConnectFlags{});
  // Labelled on the image itself, which is new and ours alone: a labelled copy would be a view
  // that is copied whole again when it is read.
  image->Type = interpretation;
  return image;
}

// farbfeld: "farbfeld", width and height as 32-bit big-endian numbers, then 16-bit big-endian
// RGBA samples row by row.
std::expected<Image, std::string> decode_farbfeld(std::string_view bytes) {
  constexpr std::size_t kHeader = 16;
  if (bytes.size() < kHeader) return load_failure("farbfeld header is truncated");
  const std::uint32_t width = big_endian_32(bytes, 8);
  const std::uint32_t height = big_endian_32(bytes, 12);
  if (width == 0 || height == 0) return load_failure("farbfeld picture has no pixels");
  if (auto refusal = size_refusal(width, height, 8)) return std::unexpected(*refusal);
  const std::size_t samples = std::size_t{width} * height * 4;
  if (bytes.size() - kHeader < samples * 2) return load_failure("farbfeld pixel data is truncated");

  auto* pixels = static_cast<std::uint16_t*>(std::malloc(samples * sizeof(std::uint16_t)));
  if (!pixels) return load_failure(system_error_text(ENOMEM));
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data() + kHeader);
  for (std::size_t i = 0; i < samples; ++i) pixels[i] = static_cast<std::uint16_t>((in[2 * i] << 8) | in[2 * i + 1]);
  return image_taking(pixels, samples * sizeof(std::uint16_t), static_cast<int>(width), static_cast<int>(height), 4,
                      VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16);
}

// Readers that reduce while they decode (ours by whole boxes of pixels, libwebp by its own
// scaler) reduce as far as keeps both sides at least twice the thumbnail's, so that the Lanczos3
// step still has detail to work from.
int reduction_for(const ImageSize& full) {
  const ImageSize target = thumbnail_size(full.width, full.height);
  return std::max(1, std::min(full.width / (2 * target.width), full.height / (2 * target.height)));
}

// The size a reader's header declares: refused before anything is decoded, or kept as the
// picture's own size, which the size rule needs and a reduced decode no longer shows.
std::optional<std::string> take_declared_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                                              ImageSize& full_size) {
  if (auto refusal = size_refusal(width, height, bytes_per_pixel)) return refusal;
  full_size = {static_cast<int>(width), static_cast<int>(height)};
  return std::nullopt;
}

// The picture one of our own reducing readers made, handed to the library without a copy.
std::expected<Image, std::string> reduced_image(std::expected<ReducedPicture, std::string> picture) {
  if (!picture) return load_failure(picture.error());
  const std::size_t size = picture->size();
  return image_taking(picture->pixels.release(), size, picture->width, picture->height, picture->bands,
                      VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB);
}

// QOI is read by our own reader, refused by its header's size first, then decoded already
// reduced, a row at a time: the format's own decoder made the whole picture at once.
std::expected<Image, std::string> open_qoi(std::string_view bytes, ImageSize& full_size) {
  const auto header = read_qoi_header(bytes);
  if (!header) return load_failure(header.error());
  const auto bytes_per_pixel = static_cast<std::uint64_t>(header->channels);
  if (auto refusal = take_declared_size(header->width, header->height, bytes_per_pixel, full_size))
    return std::unexpected(*refusal);
  return reduced_image(decode_qoi(bytes, *header, reduction_for(full_size)));
}

// OpenEXR is read from memory by our own reader, reduced in linear light while its blocks are
// read: the library's loader only reads files, and held a scanline file whole (512 MiB at the size
// limit) in a temporary file of its own.
std::expected<Image, std::string> open_exr(std::string_view bytes, ImageSize& full_size) {
  const auto header = read_exr_header(bytes);
  if (!header) return load_failure(header.error());
  if (auto refusal = take_declared_size(header->width, header->height, ExrHeader::decoded_bytes_per_pixel(), full_size))
    return std::unexpected(*refusal);
  auto picture = decode_exr(bytes, *header, reduction_for(full_size));
  if (!picture) return load_failure(picture.error());
  const std::size_t size = picture->size();
  return image_taking(picture->pixels.release(), size, picture->width, picture->height, ExrHeader::decoded_bands(),
                      VIPS_FORMAT_FLOAT, VIPS_INTERPRETATION_scRGB);
}

// Sequential: the pixels stream once into memory. Truncated data is an error, not a
// picture padded with grey.
template <typename Loader, typename... Arguments>
int load(Loader loader, Arguments... arguments) {
  return loader(arguments..., "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
}

bool magick_loader_present() {
  static const bool present = vips().type_find("VipsOperation", "magickload_buffer") != 0;
  return present;
}

// The library's PNM loader does not refuse cut-off data: binary pixels run short give an error
// or, at random, a made-up picture, ASCII samples run short are padded with zeros, and a
// negative size is taken. It also misreads some headers that the format allows (two comment
// lines in a row, a comment ended by a CR, bitmap digits without spaces between them). So the
// header is read here and checked like those of our own readers, and the loader is given the
// picture written again in the plain layout it reads right.
std::expected<std::string, std::string> checked_pnm(std::string_view bytes) {
  const auto header = read_pnm_header(bytes);
  if (!header) return load_failure("invalid PNM header");
  if (auto refusal = size_refusal(header->width, header->height, header->decoded_bytes_per_pixel()))
    return std::unexpected(*refusal);
  auto plain = plain_pnm(*header, bytes);
  if (!plain) return load_failure("PNM pixel data is truncated");
  return std::move(*plain);
}

// What a picture read lazily needs kept alive, beside the file's bytes, until its pixels have
// been pulled, and the picture's own size, which a reduced decode does not show.
struct PictureSource {
  std::string plain_pnm;
  std::vector<std::uint8_t> dc_pixels;
  ImageSize full_size;
};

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

// BMP is read by our own reader, refused by its header's size first, then decoded already
// reduced: a small run-length file can declare a huge picture, which ImageMagick's loader held
// whole, at 16 bits a sample, spilling it to disk (and giving different pixels on every run).
std::expected<Image, std::string> open_bmp(std::string_view bytes, ImageSize& full_size) {
  const auto header = read_bmp_header(bytes);
  if (!header) return load_failure(header.error());
  const auto bytes_per_pixel = static_cast<std::uint64_t>(header->decoded_bands());
  if (auto refusal = take_declared_size(header->width, header->height, bytes_per_pixel, full_size))
    return std::unexpected(*refusal);
  return reduced_image(decode_bmp(bytes, *header, reduction_for(full_size)));
}

// A JPEG is opened twice when it is far larger than the thumbnail: once for its size, which
// the checks and the size rule need, then reduced. Both open only the header.
//
// At 1/8 only the first coefficient of each 8x8 block counts. libjpeg still holds every
// coefficient of a progressive JPEG whatever the scale (300 MB for 10000 x 10000), so such a
// picture is read from its first coefficients by our own reader; libjpeg reads whatever that
// reader declines, and reports the faults.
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
  if (shrink == 8) {
    if (auto dc = read_progressive_jpeg_dc(bytes)) {
      source.dc_pixels = std::move(dc->pixels);
      *out = lib.image_new_from_memory(source.dc_pixels.data(), source.dc_pixels.size(), dc->width, dc->height,
                                       dc->bands, VIPS_FORMAT_UCHAR);
      if (!*out) return -1;
      (*out)->Type = dc->bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
      return 0;
    }
  }
  return load(lib.jpegload_buffer, data, bytes.size(), out, "shrink", shrink);
}

std::uint32_t little_endian_32(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Whether a WebP file holds a lossless picture ("VP8L"), as a chunk of its own or in an animation
// frame: libwebp holds a lossless picture whole in 32-bit pixels, whatever the scale it is asked
// for.
bool webp_is_lossless(std::string_view bytes) {
  const auto holds_lossless = [&](std::size_t at, std::size_t end, auto& self) -> bool {
    while (at + 8 <= end) {
      const std::string_view tag = bytes.substr(at, 4);
      const std::uint64_t size = little_endian_32(bytes, at + 4);
      const std::size_t body = at + 8;
      const std::size_t body_end = static_cast<std::size_t>(std::min<std::uint64_t>(end, body + size));
      if (tag == "VP8L") return true;
      // An animation frame: 16 bytes of its own, then its picture's chunks.
      if (tag == "ANMF" && body + 16 <= body_end && self(body + 16, body_end, self)) return true;
      at = body + static_cast<std::size_t>(std::min<std::uint64_t>(size + (size & 1), end - body));
    }
    return false;
  };
  return holds_lossless(12, bytes.size(), holds_lossless);
}

// libwebp decodes a picture whole, and the library's loader keeps it whole (on disk past 100 MB):
// one far larger than the thumbnail is scaled by libwebp while it decodes instead. A lossless one
// is held whole by libwebp anyway, so its size is held to the lower limit.
std::expected<Image, std::string> open_webp(std::string_view bytes, PictureSource& source) {
  const VipsLibrary& lib = vips();
  void* data = const_cast<char*>(bytes.data());
  VipsImage* out = nullptr;
  if (load(lib.webpload_buffer, data, bytes.size(), &out) != 0)
    return load_failure(library_text("the data is not a readable picture"));
  Image full(out);
  const auto width = static_cast<std::uint64_t>(full->Xsize);
  const auto height = static_cast<std::uint64_t>(full->Ysize);
  const std::uint64_t bytes_per_pixel = static_cast<std::uint64_t>(full->Bands) * lib.format_sizeof(full->BandFmt);
  if (auto refusal = size_refusal(width, height, bytes_per_pixel)) return std::unexpected(*refusal);
  if (webp_is_lossless(bytes))
    if (auto refusal = size_refusal(width, height, 4, kMaxWholeDecodeBytes)) return std::unexpected(*refusal);
  source.full_size = {full->Xsize, full->Ysize};
  const int shrink = reduction_for(source.full_size);
  if (shrink == 1) return full;
  if (load(lib.webpload_buffer, data, bytes.size(), &out, "scale", 1.0 / shrink) != 0)
    return load_failure(library_text("the data is not a readable picture"));
  return Image(out);
}

// An interlaced PNG spreads each pass over the whole picture, so the library's loader decodes it
// whole (300 MiB and more at 10000 x 10000): our own reader sums each pass's pixels into the
// boxes of the reduced picture instead. Plain PNGs stream through the library's loader.
std::optional<std::expected<Image, std::string>> open_interlaced_png(std::string_view bytes, ImageSize& full_size) {
  const auto header = read_png_header(bytes);
  if (!header || !header->interlaced) return std::nullopt;
  if (auto refusal = take_declared_size(header->width, header->height, header->library_bytes_per_pixel(), full_size))
    return std::unexpected(*refusal);
  return reduced_image(decode_interlaced_png(bytes, *header, reduction_for(full_size)));
}

// GIF's decoder in the library makes the first frame whole, 4 bytes a pixel (410 MiB at 10000 x
// 10000): our own reader decodes it reduced, a row (or an interlaced pass) at a time.
std::expected<Image, std::string> open_gif(std::string_view bytes, ImageSize& full_size) {
  const auto header = read_gif_header(bytes);
  if (!header) return load_failure(header.error());
  const auto bytes_per_pixel = static_cast<std::uint64_t>(header->decoded_bands());
  if (auto refusal = take_declared_size(header->width, header->height, bytes_per_pixel, full_size))
    return std::unexpected(*refusal);
  return reduced_image(decode_gif(bytes, *header, reduction_for(full_size)));
}

// Reads the picture's header and refuses it by its declared size before any pixel is decoded:
// the library's loaders read only the header here (`decode_narrowed` pulls the pixels), and our
// own farbfeld, QOI and PNM readers check the header before they decode. The loaders read `bytes`
// where they are, without a copy, except PNM, rewritten first.
std::expected<Image, std::string> open_picture(std::string_view bytes, PictureSource& source) {
  const PictureFormat format = recognise(bytes);
  if (format == PictureFormat::unknown) return load_failure("unrecognised image format");
  if (format == PictureFormat::farbfeld) return decode_farbfeld(bytes);
  if (format == PictureFormat::qoi) return open_qoi(bytes, source.full_size);
  if (format == PictureFormat::bmp) return open_bmp(bytes, source.full_size);
  if (format == PictureFormat::webp) return open_webp(bytes, source);
  if (format == PictureFormat::gif) return open_gif(bytes, source.full_size);
  if (format == PictureFormat::openexr) return open_exr(bytes, source.full_size);
  if (format == PictureFormat::png)
    if (auto interlaced = open_interlaced_png(bytes, source.full_size)) return std::move(*interlaced);
  const bool through_magick = format == PictureFormat::ico || format == PictureFormat::dds;
  if (through_magick && !magick_loader_present())
    return load_failure("this build of the image library cannot read ICO or DDS pictures");

  const VipsLibrary& lib = vips();
  void* data = const_cast<char*>(bytes.data());
  VipsImage* out = nullptr;
  int status = 0;
  switch (format) {
    case PictureFormat::png: status = load(lib.pngload_buffer, data, bytes.size(), &out); break;
    case PictureFormat::jpeg: status = load_jpeg(bytes, &out, source); break;
    case PictureFormat::tiff: status = load(lib.tiffload_buffer, data, bytes.size(), &out); break;
    case PictureFormat::radiance: status = load(lib.radload_buffer, data, bytes.size(), &out); break;
    case PictureFormat::pnm: {
      auto plain = checked_pnm(bytes);
      if (!plain) return std::unexpected(plain.error());
      source.plain_pnm = std::move(*plain);
      // The loader takes its own reference to the source.
      const Source stream(lib.source_new_from_memory(source.plain_pnm.data(), source.plain_pnm.size()));
      status = stream ? load(lib.ppmload_source, stream.get(), &out) : -1;
      // A float map holds linear light, 0 to 1; the loader labels it as 0-255 sRGB, which
      // would make every ordinary picture black.
      if (status == 0 && (bytes[1] == 'F' || bytes[1] == 'f')) out->Type = VIPS_INTERPRETATION_scRGB;
      break;
    }
    default: status = load(lib.magickload_buffer, data, bytes.size(), &out); break;
  }
  if (status != 0) return load_failure(library_text("the data is not a readable picture"));
  Image header(out);
  const std::uint64_t bytes_per_pixel = static_cast<std::uint64_t>(header->Bands) * lib.format_sizeof(header->BandFmt);
  if (auto refusal = size_refusal(static_cast<std::uint64_t>(header->Xsize), static_cast<std::uint64_t>(header->Ysize),
                                  bytes_per_pixel))
    return std::unexpected(*refusal);
  return header;
}

std::unexpected<std::string> encode_failure() {
  return std::unexpected(std::string(kEncodePrefix) + library_text("the encoder gave no reason"));
}

// What the encoder takes: 8-bit sRGB without transparency. Only describes the work; a pixel
// format with no way to sRGB is refused here, before anything is decoded.
std::expected<Image, std::string> as_encoder_input(VipsImage* picture) {
  const VipsLibrary& lib = vips();
  VipsImage* out = nullptr;
  if (lib.colourspace(picture, &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return encode_failure();
  Image input(out);
  if (input->BandFmt != VIPS_FORMAT_UCHAR) {
    if (lib.cast(input.get(), &out, VIPS_FORMAT_UCHAR, nullptr) != 0) return encode_failure();
    input.reset(out);
  }
  // JPEG has no transparency: lay the picture on white rather than on whatever colour the
  // transparent pixels happen to hold.
  if (lib.image_hasalpha(input.get())) {
    VipsArrayDouble* white = lib.array_double_newv(3, 255.0, 255.0, 255.0);
    const int status = lib.flatten(input.get(), &out, "background", white, nullptr);
    lib.area_unref(reinterpret_cast<VipsArea*>(white));
    if (status != 0) return encode_failure();
    input.reset(out);
  }
  if (input->Bands > 3) {
    if (lib.extract_band(input.get(), &out, 0, "n", 3, nullptr) != 0) return encode_failure();
    input.reset(out);
  }
  return input;
}

int lanczos3(decltype(VipsLibrary::reduceh) reduce, VipsImage* in, VipsImage** out, double shrink) {
  return reduce(in, out, shrink, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0, nullptr);
}

// The resampling is pure Lanczos3 over every source pixel (gap 0: no box shrink first), one
// direction at a time with its own scale, so the result has exactly the size of the rule.
//
// The horizontal pass reads the picture as it is decoded, row by row, so the full-size
// picture is never held whole; its narrow result is. A fault in the data shows here.
std::expected<Image, std::string> decode_narrowed(VipsImage* picture, const ImageSize& size) {
  const VipsLibrary& lib = vips();
  Image narrowing;
  if (size.width != picture->Xsize) {
    VipsImage* out = nullptr;
    if (lanczos3(lib.reduceh, picture, &out, static_cast<double>(picture->Xsize) / size.width) != 0)
      return load_failure(library_text("the data is not a readable picture"));
    narrowing.reset(out);
  }
  Image narrowed(lib.image_copy_memory(narrowing ? narrowing.get() : picture));
  if (!narrowed) return load_failure(library_text("the data is not a readable picture"));
  return narrowed;
}

// The vertical pass, made whole in one go (the encoder would ask for it strip by strip and
// make it redo overlapping rows), then the JPEG file.
std::expected<std::string, std::string> finish_jpeg(Image narrowed, const ImageSize& size) {
  const VipsLibrary& lib = vips();
  if (size.height != narrowed->Ysize) {
    VipsImage* out = nullptr;
    if (lanczos3(lib.reducev, narrowed.get(), &out, static_cast<double>(narrowed->Ysize) / size.height) != 0)
      return encode_failure();
    const Image reduced(out);
    Image whole(lib.image_copy_memory(reduced.get()));
    if (!whole) return encode_failure();
    narrowed = std::move(whole);
  }
  void* data = nullptr;
  std::size_t length = 0;
  if (lib.jpegsave_buffer(narrowed.get(), &data, &length, "Q", kThumbnailJpegQuality, "strip", TRUE, nullptr) != 0)
    return encode_failure();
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
  auto bytes = base64_decode(payload);
  if (!bytes) return std::unexpected("Failed to decode base64: " + bytes.error());

  if (auto failure = image_library_failure()) return std::unexpected(std::move(*failure));
  std::string jpeg;
  {
    PictureSource source;
    auto opened = open_picture(*bytes, source);
    if (!opened) return std::unexpected(opened.error());
    auto input = as_encoder_input(opened->get());
    if (!input) return std::unexpected(input.error());
    // Only a reduced JPEG decode sets the picture's own size apart from what was opened.
    const ImageSize full = source.full_size.width != 0 ? source.full_size : ImageSize{(*input)->Xsize, (*input)->Ysize};
    const ImageSize size = thumbnail_size(full.width, full.height);
    auto narrowed = decode_narrowed(input->get(), size);
    if (!narrowed) return std::unexpected(narrowed.error());
    // Every pixel has been read: the file's bytes can go before the rest of the work.
    opened->reset();
    input->reset();
    std::string().swap(*bytes);
    std::string().swap(source.plain_pnm);
    std::vector<std::uint8_t>().swap(source.dc_pixels);
    auto encoded = finish_jpeg(std::move(*narrowed), size);
    if (!encoded) return std::unexpected(encoded.error());
    jpeg = std::move(*encoded);
  }
  return "\"data:image/jpeg;base64," + base64_encode(jpeg) + '"';
}

}  // namespace tarvelo
