#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <glib.h>

namespace tarvelo::shell {

// A picture as 8-bit RGBA pixels, row after row with no padding.
struct RgbaPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes PNG bytes (told by their signature; nothing else is tried) into RGBA pixels, adding
// an opaque alpha channel to a picture without one. A truncated or corrupt file is an error.
std::expected<RgbaPixels, std::string> decode_png_rgba(const void* data, std::size_t size);

// The same, from a file embedded in the program's resource bundle.
std::expected<RgbaPixels, std::string> decode_embedded_png(const char* resource_path);

}  // namespace tarvelo::shell
