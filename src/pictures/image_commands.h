#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/command_answer.h"

namespace tarvelo {

// Largest accepted `imageData` text, in bytes.
inline constexpr std::size_t kMaxImageDataBytes = 10'485'760;
// Largest accepted width and height of a picture, in pixels.
inline constexpr int kMaxImageDimension = 10000;
// Side of the square box a shrunk picture must fit in.
inline constexpr int kThumbnailMaxSide = 200;
inline constexpr int kThumbnailJpegQuality = 75;
// A picture whose decoded pixels would need more memory than this is refused.
inline constexpr std::uint64_t kMaxDecodedImageBytes = std::uint64_t{512} * 1024 * 1024;

struct ImageSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The size a picture of width x height is shrunk to: unchanged when both sides are at most
// kThumbnailMaxSide; otherwise a box of (side x ratio) truncated, the ratio and products in
// single precision, then the largest proportional fit inside that box, rounded half away from
// zero. 1920x1080 gives 199x112. A box side that would truncate to 0 is kept at 1, so a very
// narrow picture keeps its length (201x1 gives 200x1) instead of collapsing to a dot.
ImageSize thumbnail_size(int width, int height);

// `process_image`: `imageData` is a data URL or bare Base64 text of a picture in PNG, JPEG,
// GIF (first frame), WebP, BMP, TIFF or QOI; the format is told by the leading bytes only.
// ICO, the PNM family, Radiance HDR, OpenEXR, farbfeld and DDS are recognised and refused: the
// image library reads them only through loaders it does not trust with outside data.
// Answers the compact JSON text of a string "data:image/jpeg;base64,..." holding the picture
// shrunk by `thumbnail_size` as an 8-bit sRGB JPEG (quality 75, transparency laid on white,
// no metadata), or the error text: one of our own for each format and step, never the image
// library's, whose message buffer the whole process shares, so that one input always gets one
// answer whatever runs beside it. Runs on the calling thread and one decoding thread it starts
// (the image library's workers only encode the thumbnail); the dispatcher gives pictures a queue of their own
// (Runtime::spawn_picture), which bounds how many run at once.
CommandAnswer process_image(std::string_view image_data);

}  // namespace tarvelo
