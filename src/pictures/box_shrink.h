#pragma once

// Pictures far larger than their thumbnail are reduced while they are decoded, by whole boxes of
// pixels, so that the full-size picture is never held: each pixel of the result is the mean of a
// shrink x shrink box, the boxes of the last column and row cut by the picture's edge (sides
// ceil(width / shrink) and ceil(height / shrink)). With alpha, colours are weighted by it, so
// laying the result on a background gives the mean of the pixels laid on it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tarvelo {

using Rgba = std::array<std::uint8_t, 4>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// A decoded picture, reduced or not: 8-bit sRGB samples, rows top to bottom.
struct ReducedPicture {
  int width = 0;
  int height = 0;
  int bands = 3;                                      // 3 (RGB) or 4 (RGBA)
  std::unique_ptr<std::uint8_t, FreeDeleter> pixels;  // from malloc: width x height x bands bytes

  std::size_t size() const { return static_cast<std::size_t>(width) * height * bands; }
};

// The sides of a picture of `width` x `height` reduced by `shrink`.
inline std::uint64_t reduced_side(std::uint64_t side, int shrink) {
  return (side + static_cast<std::uint64_t>(shrink) - 1) / static_cast<std::uint64_t>(shrink);
}

// Sums rows of RGBA pixels into shrink x shrink boxes and writes each row of boxes, as its mean,
// once the rows arrive for another one. Rows may come top to bottom or bottom to top, whole.
class BoxShrinker {
 public:
  BoxShrinker(std::uint32_t width, int shrink, bool alpha, std::uint8_t* out)
      : width_(width),
        shrink_(static_cast<std::uint32_t>(shrink)),
        out_width_((width + shrink_ - 1) / shrink_),
        alpha_(alpha),
        bands_(alpha ? 4 : 3),
        out_(out),
        sums_(static_cast<std::size_t>(out_width_) * (alpha ? 7 : 3)) {}

  void add_row(std::uint32_t y, const Rgba* row) {
    if (shrink_ == 1) return copy_row(y, row);
    const std::uint32_t box = y / shrink_;
    if (rows_ != 0 && box != box_) emit();
    box_ = box;
    ++rows_;
    if (alpha_) {
      add_with_alpha(row);
    } else {
      add_opaque(row);
    }
  }

  void finish() {
    if (rows_ != 0) emit();
  }

  bool alpha_seen() const { return alpha_seen_; }

 private:
  // A box of one pixel is the pixel.
  void copy_row(std::uint32_t y, const Rgba* row) {
    std::uint8_t* out = out_ + static_cast<std::size_t>(y) * width_ * bands_;
    if (alpha_) {
      std::memcpy(out, row, std::size_t{width_} * 4);
      for (std::uint32_t x = 0; x < width_ && !alpha_seen_; ++x) alpha_seen_ = row[x][3] != 0;
      return;
    }
    for (std::uint32_t x = 0; x < width_; ++x, out += 3) std::memcpy(out, row[x].data(), 3);
  }

  void add_opaque(const Rgba* row) {
    std::uint64_t* sum = sums_.data();
    for (std::uint32_t x0 = 0; x0 < width_; x0 += shrink_, sum += 3) {
      const std::uint32_t x1 = std::min(width_, x0 + shrink_);
      std::uint64_t r = 0, g = 0, b = 0;
      for (std::uint32_t x = x0; x < x1; ++x) {
        r += row[x][0];
        g += row[x][1];
        b += row[x][2];
      }
      sum[0] += r;
      sum[1] += g;
      sum[2] += b;
    }
  }

  // Colours weighted by alpha, and plain, for boxes where alpha is 0 throughout.
  void add_with_alpha(const Rgba* row) {
    std::uint64_t* sum = sums_.data();
    std::uint8_t any_alpha = 0;
    for (std::uint32_t x0 = 0; x0 < width_; x0 += shrink_, sum += 7) {
      const std::uint32_t x1 = std::min(width_, x0 + shrink_);
      std::uint64_t ar = 0, ag = 0, ab = 0, a = 0, r = 0, g = 0, b = 0;
      for (std::uint32_t x = x0; x < x1; ++x) {
        const std::uint64_t alpha = row[x][3];
        any_alpha |= row[x][3];
        ar += alpha * row[x][0];
        ag += alpha * row[x][1];
        ab += alpha * row[x][2];
        a += alpha;
        r += row[x][0];
        g += row[x][1];
        b += row[x][2];
      }
      sum[0] += ar;
      sum[1] += ag;
      sum[2] += ab;
      sum[3] += a;
      sum[4] += r;
      sum[5] += g;
      sum[6] += b;
    }
    alpha_seen_ = alpha_seen_ || any_alpha != 0;
  }

  static std::uint8_t mean(std::uint64_t sum, std::uint64_t count) {
    return static_cast<std::uint8_t>((sum + count / 2) / count);
  }

  void emit() {
    std::uint8_t* out = out_ + static_cast<std::size_t>(box_) * out_width_ * bands_;
    const std::uint64_t* sum = sums_.data();
    for (std::uint32_t j = 0; j < out_width_; ++j, out += bands_) {
      const std::uint64_t columns = std::min(width_ - j * shrink_, shrink_);
      const std::uint64_t count = columns * rows_;
      if (!alpha_) {
        for (int c = 0; c < 3; ++c) out[c] = mean(sum[c], count);
        sum += 3;
        continue;
      }
      const std::uint64_t weight = sum[3];
      for (int c = 0; c < 3; ++c) out[c] = weight != 0 ? mean(sum[c], weight) : mean(sum[4 + c], count);
      out[3] = mean(weight, count);
      sum += 7;
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    rows_ = 0;
  }

  std::uint32_t width_;
  std::uint32_t shrink_;
  std::uint32_t out_width_;
  bool alpha_;
  int bands_;
  std::uint8_t* out_;
  std::vector<std::uint64_t> sums_;
  std::uint32_t box_ = 0;
  std::uint32_t rows_ = 0;
  bool alpha_seen_ = false;
};

// Sums pixels that come in any order, as interlaced pictures deliver them, into every box of
// the reduced picture at once, then writes each box as the mean of the pixels it got. Memory:
// 60 bytes a box (with alpha), never a full-size picture.
class BoxGrid {
 public:
  BoxGrid(std::uint32_t width, std::uint32_t height, int shrink, bool alpha);

  // `count` pixels of row `y`, at x0, x0 + step, x0 + 2 step, ...
  void add(std::uint32_t y, std::uint32_t x0, std::uint32_t step, const Rgba* pixels, std::uint32_t count);

  // Writes the means, ceil(width / shrink) x ceil(height / shrink) x (alpha ? 4 : 3) bytes; a box
  // no pixel reached is transparent black, or black.
  void finish(std::uint8_t* out) const;

  bool alpha_seen() const { return alpha_seen_; }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t shrink_;
  std::uint32_t out_width_;
  bool alpha_;
  std::size_t stride_;               // sums a box: 3, or 7 with alpha
  std::vector<std::uint64_t> sums_;  // as BoxShrinker's, box after box
  std::vector<std::uint32_t> counts_;
  bool alpha_seen_ = false;
};

}  // namespace tarvelo
