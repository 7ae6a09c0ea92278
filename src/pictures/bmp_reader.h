#pragma once

// Our own BMP reader. The image library reads BMP only through ImageMagick, whose run-length
// BMP leaves the pixels a file never sets uninitialised (a different picture on every call), and
// no setting of either library changes that. Here every such pixel is the palette's first colour.
// The header comes first, so that a picture can be refused by its declared size before anything
// is decoded, then the pixels are reduced while the rows are read, so that a small file declaring
// a huge picture never needs the huge picture in memory.
//
//   const auto header = read_bmp_header(bytes);
//   if (!header) return header.error();
//   ... refuse header->width x header->height (header->decoded_bands() bytes a pixel) ...
//   auto picture = decode_bmp(bytes, *header, 8);   // 1/8 of each side
//   if (!picture) return picture.error();
//   hand picture->pixels.release() (from malloc) to whoever frees it
//
// What is read is what the image library's ImageMagick loader gave before this reader wherever
// a thumbnail shows it, except: bit fields narrower than 8 bits reach 255 (that loader gave
// 4-bit 15 as 240 and a 1-bit alpha as 128), OS/2 2.x palettes have 4-byte entries and its
// 16-byte header is read, V2 headers have no alpha field, alpha bit fields (compression 6) are
// read, and a palette size declared above 8 bits is not checked: that loader refused or
// misread those.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "pictures/box_shrink.h"

namespace tarvelo {

enum class BmpCompression { rgb, rle8, rle4, bitfields };

// Where a BMP's alpha comes from.
enum class BmpAlpha {
  none,
  // 32 bits without bit fields under the 40-byte header: the fourth byte, unless it is 0 in
  // every pixel, in which case the picture is opaque (writers that leave it 0 are common).
  unless_all_zero,
  // An alpha bit field: taken as it is, so a picture whose alpha is 0 everywhere is transparent.
  mask,
};

struct BmpHeader {
  std::uint32_t width = 0;   // as declared, more than 0
  std::uint32_t height = 0;  // the size of the declared height, more than 0
  bool top_down = false;     // a negative height, except for RLE, which is always read bottom-up
  int bits = 0;              // 1, 4, 8, 16, 24 or 32
  BmpCompression compression = BmpCompression::rgb;
  // Red, green, blue and alpha bit fields for 16 and 32 bits (the defaults when the file has none).
  std::array<std::uint32_t, 4> masks{};
  BmpAlpha alpha = BmpAlpha::none;
  std::uint32_t palette_colours = 0;  // 1, 4 and 8 bits only
  int palette_entry_size = 4;         // 3 under the 12-byte header
  std::size_t palette_offset = 0;
  std::size_t pixel_offset = 0;

  // Bands of the decoded picture at most: 4 when it may have alpha.
  int decoded_bands() const { return alpha == BmpAlpha::none ? 3 : 4; }
};

// Reads and checks the file header and the information header (12, 16 to 64, 40, 52, 56, 108 or
// 124 bytes long) with the bit fields that follow a 40-byte one. The error says what is wrong.
std::expected<BmpHeader, std::string> read_bmp_header(std::string_view bytes);

using BmpPicture = ReducedPicture;

// The picture reduced by `shrink` (1: full size): each pixel the mean of a shrink x shrink box
// of the picture's pixels, the boxes of the last column and row cut by the picture's edge, so
// the sides are ceil(width / shrink) and ceil(height / shrink). The boxes are summed as the rows
// are decoded: beside the result, the memory taken is of the order of one row, and, for RLE, a
// few MiB at most. With alpha, colours are weighted by it, so laying the result on a background
// gives the mean of the pixels laid on it.
//
// `header` must come from `read_bmp_header(bytes)`; the caller refuses sizes it cannot afford
// first. Uncompressed pixel data must be whole, the padding of the last row included ("BMP
// pixel data is truncated"). An RLE stream may end early, leave pixels out with a delta, or
// run past the end of a row into the next: pixels it leaves out take palette entry 0, as do
// indexes past the palette. As with the old loader, an end of line after such a run goes back
// to the start of the row after the line's first; the rows it goes back to are rewritten while
// they are among the last 4 MiB of rows held, and what is aimed at earlier rows is dropped.
std::expected<BmpPicture, std::string> decode_bmp(std::string_view bytes, const BmpHeader& header, int shrink);

}  // namespace tarvelo
