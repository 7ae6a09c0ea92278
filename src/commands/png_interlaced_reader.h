#pragma once

// Our own reader of interlaced (Adam7) PNGs. The image library's loader decodes such a picture
// whole into one buffer (10000 x 10000 RGB: 300 MiB) before anything can be reduced; here
// libpng hands over each pass's rows as they are decoded and they are summed straight into the
// boxes of the reduced picture, so the memory taken is the result, its sums and a row.
//
//   const auto header = read_png_header(bytes);
//   if (!header) return header.error();
//   ... refuse header->width x header->height (header->library_bytes_per_pixel() bytes a pixel) ...
//   if (!header->interlaced) ... the image library streams it ...
//   auto picture = decode_interlaced_png(bytes, *header, 8);   // 1/8 of each side
//   if (!picture) return picture.error();
//   hand picture->pixels.release() (from malloc) to whoever frees it
//
// libpng is set up as the image library's loader sets it up (the same limits, Adler-32 and sRGB
// profile checks off, warnings ignored, any error fatal), so the same files are refused, and
// the pixels are the ones that loader and the thumbnail pipeline after it give: palettes and
// grey expanded to RGB, tRNS made alpha, 16 bits cut to their top 8 (as the pipeline's 16-bit
// to sRGB step does), gAMA, sBIT and the ICC profile not applied. Unlike that loader, the
// ancillary chunks other than tRNS are passed over unread: a 4 MB file of text chunks that
// inflate to 40 MiB each costs it half a minute for each reading of the header. libpng only
// warns about damage in those chunks, so the files read are the same either way.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "commands/box_shrink.h"

namespace tarvelo {

// PNG colour types, as written in the file.
enum class PngColour { grey = 0, rgb = 2, palette = 3, grey_alpha = 4, rgba = 6 };

struct PngHeader {
  std::uint32_t width = 0;   // 1 to 10,000,000 (libpng's limit as the image library sets it)
  std::uint32_t height = 0;  // likewise
  bool interlaced = false;   // Adam7
  PngColour colour = PngColour::rgb;
  int bit_depth = 8;  // 1, 2, 4, 8 or 16, as the colour type allows
  bool alpha = false;  // an alpha channel, or a valid tRNS chunk

  // Bands of the decoded picture: 4 with alpha.
  int decoded_bands() const { return alpha ? 4 : 3; }
  // What the image library's loader gives a pixel, for the size checks: a grey band or three
  // colour ones (a palette is expanded), one more for alpha, each of 2 bytes at 16 bits.
  std::uint64_t library_bytes_per_pixel() const;
};

// Reads the signature and every chunk up to the first IDAT with libpng: IHDR's fields and
// whether a valid tRNS makes alpha. Fails where the image library's loader fails on the same
// file: "PNG data is truncated" when the bytes end first, otherwise "invalid PNG: " and
// libpng's text.
std::expected<PngHeader, std::string> read_png_header(std::string_view bytes);

// The picture reduced by `shrink` (1: full size): each pixel the mean of a shrink x shrink box
// of the picture's pixels, the boxes of the last column and row cut by the picture's edge, so
// the sides are ceil(width / shrink) and ceil(height / shrink); 8-bit RGB, or RGBA when
// `header.alpha`, colours weighted by alpha in the means. Interlaced pictures are read pass by
// pass; plain ones are read too, row by row. Beside the result, the memory taken is the boxes'
// sums (60 bytes a box with alpha, 28 without) and a few rows: at shrink 1, 15 times the
// picture, so shrink 1 is for small pictures only (the thumbnail rule gives it to no other).
//
// `header` must come from `read_png_header(bytes)`; the caller refuses sizes it cannot afford
// first. Any libpng error is the error, data that ends before the last row included; nothing
// after the image data is read, as with the image library's loader.
std::expected<ReducedPicture, std::string> decode_interlaced_png(std::string_view bytes, const PngHeader& header,
                                                                 int shrink);

}  // namespace tarvelo
