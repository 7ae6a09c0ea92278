#pragma once

// Our own QOI reader: the header first, so that a picture can be refused by its declared size
// before anything is decoded, then the pixels reduced while the rows are decoded, so that a
// small file declaring a huge picture (QOI packs a plain picture of 10000 x 10000 into a few
// hundred kB) never needs the huge picture in memory.
//
//   const auto header = read_qoi_header(bytes);
//   if (!header) return header.error();
//   ... refuse header->width x header->height (header->channels bytes a pixel) ...
//   auto picture = decode_qoi(bytes, *header, 8);   // 1/8 of each side
//   if (!picture) return picture.error();
//   hand picture->pixels.release() (from malloc) to whoever frees it
//
// At full size the pixels are those of the reference decoder (qoi.h), byte for byte, including
// what it makes of damaged data: once the operations run out, the last pixel is repeated to the
// end of the picture.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "commands/box_shrink.h"

namespace tarvelo {

struct QoiHeader {
  std::uint32_t width = 0;   // as declared, more than 0
  std::uint32_t height = 0;  // as declared, more than 0
  int channels = 3;          // 3 or 4: the bands of the decoded picture
  int colorspace = 0;        // as declared; checked when decoding, as the reference decoder does
};

// Reads and checks the 14-byte header: "not a QOI file", "QOI data is truncated" (shorter than
// a header and an end marker), "invalid QOI header" (a side of 0, or channels other than 3 or
// 4). Nothing past the header is looked at, so a cut-off file with a refused size is refused
// for its size.
std::expected<QoiHeader, std::string> read_qoi_header(std::string_view bytes);

using QoiPicture = ReducedPicture;

// The picture reduced by `shrink` (1: full size) as `BoxShrinker` reduces it, `header.channels`
// bands. Beside the result, the memory taken is one row of RGBA pixels and the box sums.
//
// `header` must come from `read_qoi_header(bytes)`; the caller refuses sizes it cannot afford
// first. Errors: "QOI data is truncated" when the end marker is missing (the data would be
// read as if it went on repeating the last pixel, so it is how a cut-off file shows), "invalid
// QOI data" where the reference decoder gives nothing (a colour space above 1, 400 million
// pixels or more).
std::expected<QoiPicture, std::string> decode_qoi(std::string_view bytes, const QoiHeader& header, int shrink);

}  // namespace tarvelo
