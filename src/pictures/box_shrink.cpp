/*
 * Keeps running totals for each box, then turns them into means in one pass. `add` finds a pixel's
 * box by dividing its coordinates by the shrink factor, so arrival order does not matter.
 */
#include "pictures/box_shrink.h"

namespace tarvelo {

// The vectors are sized from `out_width_` and `stride_`, which must stay declared before them.
BoxGrid::BoxGrid(std::uint32_t width, std::uint32_t height, int shrink, bool alpha)
    : width_(width),
      height_(height),
      shrink_(static_cast<std::uint32_t>(shrink)),
      out_width_(static_cast<std::uint32_t>(reduced_side(width, shrink))),
      alpha_(alpha),
      stride_(alpha ? 7 : 3),
      sums_(static_cast<std::size_t>(out_width_) * reduced_side(height, shrink) * stride_),
      counts_(static_cast<std::size_t>(out_width_) * reduced_side(height, shrink)) {}

void BoxGrid::add(std::uint32_t y, std::uint32_t x0, std::uint32_t step, const Rgba* pixels, std::uint32_t count) {
  if (y >= height_) return;
  const std::size_t box_row = static_cast<std::size_t>(y / shrink_) * out_width_;
  // 64 bits, so that adding `step` cannot wrap round to a column inside the picture.
  std::uint64_t x = x0;
  for (std::uint32_t i = 0; i < count && x < width_; ++i, x += step) {
    const Rgba& p = pixels[i];
    const std::size_t box = box_row + static_cast<std::size_t>(x / shrink_);
    std::uint64_t* sum = sums_.data() + box * stride_;
    ++counts_[box];
    if (!alpha_) {
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
      continue;
    }
    const std::uint64_t a = p[3];
    alpha_seen_ = alpha_seen_ || a != 0;
    for (int c = 0; c < 3; ++c) {
      sum[c] += a * p[c];
      sum[4 + c] += p[c];
    }
    sum[3] += a;
  }
}

void BoxGrid::finish(std::uint8_t* out) const {
  const auto mean = [](std::uint64_t sum, std::uint64_t count) {
    // Rounds to nearest: sum 5 over 2 gives (5 + 1) / 2 = 3.
    return static_cast<std::uint8_t>((sum + count / 2) / count);
  };
  const int bands = alpha_ ? 4 : 3;
  for (std::size_t box = 0; box < counts_.size(); ++box, out += bands) {
    const std::uint64_t count = counts_[box];
    const std::uint64_t* sum = sums_.data() + box * stride_;
    if (count == 0) {
      std::memset(out, 0, static_cast<std::size_t>(bands));
      continue;
    }
    if (!alpha_) {
      for (int c = 0; c < 3; ++c) out[c] = mean(sum[c], count);
      continue;
    }
    const std::uint64_t weight = sum[3];
    // Reds 200 at alpha 255 and 0 at alpha 0 give 51000 / 255 = 200, undimmed by the invisible
    // pixel; zero total alpha cannot divide, hence the plain sums.
    for (int c = 0; c < 3; ++c) out[c] = weight != 0 ? mean(sum[c], weight) : mean(sum[4 + c], count);
    out[3] = mean(weight, count);
  }
}

}  // namespace tarvelo
