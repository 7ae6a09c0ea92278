#pragma once

// Our own OpenEXR reader, through the OpenEXR library but from the bytes in memory: the header
// first, so that a picture can be refused by its declared size before anything is decoded, then
// the pixels reduced while blocks of rows are read, so that a small file declaring a huge
// picture never needs the huge picture in memory, nor a file on disk.
//
//   const auto header = read_exr_header(bytes);
//   if (!header) return header.error();
//   ... refuse header->width x header->height (header->decoded_bytes_per_pixel() bytes a pixel) ...
//   auto picture = decode_exr(bytes, *header, 8);   // 1/8 of each side
//   if (!picture) return picture.error();
//   hand picture->pixels.release() (from malloc) to whoever frees it, as 4 float bands, scRGB
//
// What is read is what the image library's OpenEXR loader gave: the data window (the display
// window is not looked at), through the library's RGBA interface, so every file gives linear
// RGBA at half precision (float and 32-bit integer channels are rounded to half, luminance
// gives grey, luminance and chroma are turned into RGB, missing colours are 0 and a missing
// alpha opaque), as 32-bit floats, with alpha scaled to 0-255 as that loader scaled it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "commands/box_shrink.h"

namespace tarvelo {

struct ExrHeader {
  // Of the data window: the pixels the file holds, more than 0.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Rows read together: those of a compressed block, or of a row of tiles, 16 at least.
  std::uint32_t rows_per_read = 1;
  // What the library holds while it decodes, as told by the header (the sizes of its blocks or
  // tiles, of all the file's channels, and of its offset tables), beside the picture.
  std::uint64_t working_bytes = 0;

  // The decoded picture, as the image library's loader gave it: 4 bands of 32-bit floats.
  static constexpr int decoded_bands() { return 4; }
  static constexpr std::uint64_t decoded_bytes_per_pixel() { return 4 * sizeof(float); }
};

// Reads and checks the magic number, the version and the header (of the first part of a file of
// several); nothing of the offset tables or the pixels. The error says what is wrong.
std::expected<ExrHeader, std::string> read_exr_header(std::string_view bytes);

// A decoded picture: linear RGBA (scRGB), colours 0 to 1 and alpha 0 to 255, rows top to bottom.
struct ExrPicture {
  int width = 0;
  int height = 0;
  std::unique_ptr<float, FreeDeleter> pixels;  // from malloc: width x height x 4 floats

  std::size_t size() const { return static_cast<std::size_t>(width) * height * 4 * sizeof(float); }  // bytes
};

// The picture reduced by `shrink` (1: full size, exactly the loader's samples): each pixel the
// mean of a shrink x shrink box of the picture's pixels, the boxes of the last column and row
// cut by the picture's edge, so the sides are ceil(width / shrink) and ceil(height / shrink).
// Boxes are summed as the blocks of rows are decoded: beside the result, the memory taken is
// the library's (header.working_bytes, refused above 128 MiB) and a block of rows. In a box,
// samples are first brought within 0 to 1 (alpha within 0 to 1 of its 255), as the conversion to
// 8-bit sRGB clips them anyway, and colours are weighted by alpha, so laying the result on a
// background gives the mean of the pixels laid on it.
//
// `header` must come from `read_exr_header(bytes)`; the caller refuses sizes it cannot afford
// first. Data cut short or damaged is an error, with the library's message.
std::expected<ExrPicture, std::string> decode_exr(std::string_view bytes, const ExrHeader& header, int shrink);

}  // namespace tarvelo
