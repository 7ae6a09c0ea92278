#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo {

// What the header of a netpbm picture (P1 to P6) or float map (PF, Pf) declares.
struct PnmHeader {
  char kind = 0;  // the character after "P": '1' to '6', 'F' or 'f'
  // As written; a number too long for 64 bits reads as the largest one, which no size check passes.
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint32_t maxval = 1;     // 1 for bitmaps (P1, P4) and float maps
  // Float maps only: the text of the scale, whose sign tells the byte order; it points into the
  // bytes the header was read from.
  std::string_view scale;
  std::size_t raster_offset = 0;  // where the pixel data starts

  bool ascii() const { return kind == '1' || kind == '2' || kind == '3'; }
  // Bytes per pixel of the decoded picture: one or three samples of one or two bytes, or of a float.
  std::uint64_t decoded_bytes_per_pixel() const;
};

// Reads the header: the magic number, then width, height and (except for bitmaps) maxval in
// 1..65535 or, for float maps, the scale, as decimal numbers (the scale a signed decimal float)
// separated by blanks, TABs, CRs or LFs, with "#" comments up to the end of the line between
// them. For the binary kinds the header ends with exactly one white-space byte (or the line end
// of a comment) before the pixel data. Width and height must not be 0. Nothing when the
// header is not well formed.
std::optional<PnmHeader> read_pnm_header(std::string_view bytes);

// `bytes` written again in the one plain layout that the image library reads as the format
// defines ("P6\n3 4\n255\n" and the pixel data; ASCII samples one space apart, bitmap digits
// included), cut to the pixel data the header declares. A grey float map (Pf) is written as a
// colour one (PF) with its sample in all three bands. Nothing when `bytes` hold less: fewer
// binary bytes, or fewer ASCII samples before the data ends or holds something that is not
// a sample (comments in the samples are passed over).
std::optional<std::string> plain_pnm(const PnmHeader& header, std::string_view bytes);

}  // namespace tarvelo
