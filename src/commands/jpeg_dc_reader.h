#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// A picture at 1/8 of its size: one pixel for each 8x8 block of the full picture.
struct DcPicture {
  int width = 0;
  int height = 0;
  int bands = 0;                     // 1 for grey, 3 for RGB
  std::vector<std::uint8_t> pixels;  // rows top to bottom, samples interleaved, 8 bits each
};

// Reads a progressive JPEG at 1/8 of its size (ceil(width / 8) x ceil(height / 8), as libjpeg's
// 1/8 decode gives) from the DC coefficients alone: every other coefficient is passed over
// without being decoded, so the memory used is a few planes of one value per 8x8 block, not
// libjpeg's buffer of every coefficient. Grey pictures come out grey, three-component ones as
// RGB (converted from YCbCr unless an Adobe marker or the component ids say RGB). Samples match
// libjpeg's 1/8 decode exactly, except for the components libjpeg rebuilds from more than their
// DC coefficient at that scale (those subsampled by 2 or 4 both across and down, e.g. the
// chroma of 4:2:0), whose blocks here are one flat colour.
//
// The error is a short text telling why the data was declined: not a progressive
// Huffman-coded 8-bit JPEG of one or three components, broken anywhere up to its EOI marker
// (truncated, bad tables, bad codes, DC data missing), or missing bits of the lowest AC
// coefficients, which libjpeg would estimate from neighbouring blocks, changing even its 1/8
// decode. The caller then decodes with libjpeg, which reports any fault in its own words. Any
// bytes are safe to pass; the caller checks the picture's size first, as the memory taken
// (about 6 bytes for each 8x8 block of 4:2:0, 9 of 4:4:4) grows with it.
std::expected<DcPicture, std::string> read_progressive_jpeg_dc(std::string_view bytes);

}  // namespace tarvelo
