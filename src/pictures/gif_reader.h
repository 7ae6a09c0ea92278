#pragma once

// Our own GIF reader, for the first frame only (which is all a thumbnail shows). The image
// library's GIF loader answers a code outside the LZW table with an error on some calls and, on
// others, a picture made of whatever its memory held, whichever `fail_on` it is given; here such
// a code is always an error. The header comes first, so that a picture can be refused by its
// size before anything is decoded, then the pixels are reduced while the LZW stream is decoded,
// so that a small file declaring a huge picture never needs the huge picture in memory.
//
//   const auto header = read_gif_header(bytes);
//   if (!header) return header.error();
//   ... refuse header->width x header->height (header->decoded_bands() bytes a pixel) ...
//   auto picture = decode_gif(bytes, *header, 8);   // 1/8 of each side
//   if (!picture) return picture.error();
//   hand picture->pixels.release() (from malloc) to whoever frees it
//
// What is read is what the image library's GIF loader gives for the same file, pixel for pixel
// (the tests compare the two) where the first frame covers the picture, in these cases too:
// - The size: the logical screen, unless it is one of the "screen sizes" some writers put in
//   whatever the picture (640x480, 640x512, 800x600, 1024x768, 1280x1024, 1600x1200), has a
//   side of 0 or a side above 2048, in which case the first frame, with its offset, sets it.
// - Alpha (4 bands) when any frame that is read declares a transparent colour, else 3 bands.
// - Transparent pixels and colour indexes past the colour table are transparent black (black
//   without alpha): the background colour named by the screen descriptor is not used. With no
//   colour table at all, index 0 is black, 1 white.
// Where the first frame does not cover the picture, this reader draws what other readers do and
// that loader did not (it drew opaque black, and grew the picture to hold the frame):
// - What the frame leaves uncovered is transparent, so such a picture always has alpha.
// - The screen's size holds: what of the frame lies outside it is cut.
// - Data cut before the end of the first frame's image data is an error; data cut later, or
//   anything unreadable after the first frame, only ends the reading of later frames.
// - An LZW stream that ends early (an end code, or no more data) leaves the rest of the frame
//   transparent.
//   Literal codes above 255 (code sizes 9 to 11) keep their low 8 bits. Code sizes 0 and 1
//   never grow, as with that loader. (That loader also lost the stream's last code when no bit
//   followed it; here every whole code is read.)
// Except: a code past the table, or a first code after a clear that is not a literal, is an
// error here; that loader gave an error or, at random, a picture made of whatever its memory
// held.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "pictures/box_shrink.h"

namespace tarvelo {

struct GifHeader {
  std::uint32_t width = 0;  // the picture's size, as described above; more than 0
  std::uint32_t height = 0;
  // The picture and the first frame together: the frame's rows are decoded at their full width,
  // so a caller bounds the work by this size as well as the picture's.
  std::uint32_t extent_width = 0;
  std::uint32_t extent_height = 0;
  bool transparency = false;  // some frame declares a transparent colour, or the first leaves some uncovered

  // The first frame: where it lies on the picture (partly or wholly outside it, at times), and
  // how it is coded.
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t frame_width = 0;  // may be 0
  std::uint32_t frame_height = 0;
  bool interlaced = false;
  std::optional<std::uint8_t> transparent_index;
  std::size_t colour_table_offset = 0;  // 0 when there is no colour table
  std::uint32_t colour_count = 0;       // 2 to 256
  int code_size = 0;                    // LZW minimum code size, 0 to 11
  std::size_t data_offset = 0;          // the first sub-block of the LZW stream

  // Bands of the decoded picture: 4 with alpha.
  int decoded_bands() const { return transparency ? 4 : 3; }
};

// Reads the screen descriptor and walks the blocks of every frame, without decoding any, for
// the size, the transparency and the first frame. The error says what is wrong.
std::expected<GifHeader, std::string> read_gif_header(std::string_view bytes);

using GifPicture = ReducedPicture;

// The first frame laid on the picture, reduced by `shrink` (1: full size): each pixel the mean
// of a shrink x shrink box of the picture's pixels, the boxes of the last column and row cut
// by the picture's edge, so the sides are ceil(width / shrink) and ceil(height / shrink). The
// boxes are summed as the rows are decoded (interlaced rows into a grid of boxes): beside the
// result, the memory taken is a row and the LZW table, or the grid. With alpha, colours are
// weighted by it, so laying the result on a background gives the mean of the pixels laid on it.
//
// `header` must come from `read_gif_header(bytes)`; the caller refuses sizes it cannot afford
// first.
std::expected<GifPicture, std::string> decode_gif(std::string_view bytes, const GifHeader& header, int shrink);

}  // namespace tarvelo
