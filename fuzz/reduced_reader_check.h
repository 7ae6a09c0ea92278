#pragma once

// What every fuzz target of a reducing picture reader checks: a header that reads must give a
// picture of the promised size, with the bands it allows, or an error with a message; a header
// that does not read must say why. Sizes a caller would refuse before decoding are passed over.

#include <cstdint>
#include <cstdlib>

template <class Header, class Decode, class BandsRight>
void check_reduced_reader(const Header& header, int shrink, std::uint64_t max_pixels, Decode decode,
                          BandsRight bands_right) {
  if (!header) {
    if (header.error().empty()) std::abort();
    return;
  }
  if (header->width > 4096 || header->height > 4096 || std::uint64_t{header->width} * header->height > max_pixels)
    return;
  const auto picture = decode(*header, shrink);
  if (!picture) {
    if (picture.error().empty()) std::abort();
    return;
  }
  const auto side = [shrink](std::uint32_t length) { return static_cast<int>((length + shrink - 1) / shrink); };
  if (picture->width != side(header->width) || picture->height != side(header->height)) std::abort();
  if (!bands_right(*header, *picture)) std::abort();
}
