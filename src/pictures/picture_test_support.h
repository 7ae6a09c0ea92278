#pragma once

// What the picture tests share: starting the image library, taking its encoders' output, writing
// the whole numbers of the files they build, and the plain box means the reducing readers are
// checked against.

#include <gtest/gtest.h>
#include <vips/vips8>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvelo::picture_tests {

inline void start_vips() {
  static const bool started = vips_init("tarvelo-tests") == 0;
  ASSERT_TRUE(started);
}

// The bytes of an encoder's answer; the blob is given back.
inline std::string blob_bytes(VipsBlob* blob) {
  std::size_t length = 0;
  const void* data = vips_blob_get(blob, &length);
  std::string bytes(static_cast<const char*>(data), length);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  return bytes;
}

// `v` as the bytes of a file that stores it least significant byte first (le), or most (be).
inline std::string le16(std::uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string le32(std::uint32_t v) { return le16(v) + le16(v >> 16); }
inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

using TestPixel = std::array<int, 4>;                     // RGBA
using TestPicture = std::vector<std::vector<TestPixel>>;  // rows top to bottom

// The naive mean of each box of `full`, colours weighted by alpha: what laying the picture on a
// background, then reducing it, would give.
inline TestPicture box_means(const TestPicture& full, int shrink) {
  const auto s = static_cast<std::size_t>(shrink);
  const std::size_t height = (full.size() + s - 1) / s;
  const std::size_t width = (full.front().size() + s - 1) / s;
  TestPicture out(height, std::vector<TestPixel>(width));
  for (std::size_t j = 0; j < height; ++j) {
    for (std::size_t i = 0; i < width; ++i) {
      std::array<long, 4> weighted{}, plain{};
      long n = 0;
      for (std::size_t y = j * s; y < std::min(full.size(), (j + 1) * s); ++y) {
        for (std::size_t x = i * s; x < std::min(full.front().size(), (i + 1) * s); ++x, ++n) {
          const TestPixel& p = full[y][x];
          for (int c = 0; c < 3; ++c) {
            weighted[c] += long{p[c]} * p[3];
            plain[c] += p[c];
          }
          weighted[3] += p[3];
        }
      }
      for (int c = 0; c < 3; ++c)
        out[j][i][c] =
            static_cast<int>(weighted[3] != 0 ? (weighted[c] + weighted[3] / 2) / weighted[3] : (plain[c] + n / 2) / n);
      out[j][i][3] = static_cast<int>((weighted[3] + n / 2) / n);
    }
  }
  return out;
}

}  // namespace tarvelo::picture_tests
