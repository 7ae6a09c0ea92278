#include "pictures/box_shrink.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvelo {
namespace {

// Pixels delivered in any order, as the passes of an interlaced picture bring them, give the same
// boxes as whole rows delivered in order.
TEST(BoxGrid, PixelsInAnyOrderGiveTheBoxesOfRowsInOrder) {
  constexpr std::uint32_t kWidth = 7, kHeight = 5;
  std::vector<Rgba> picture;
  for (std::uint32_t i = 0; i < kWidth * kHeight; ++i)
    picture.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i * 3),
                       static_cast<std::uint8_t>(i * i % 256),
                       static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 40 * (i % 7))});
  for (const bool alpha : {false, true}) {
    for (const int shrink : {1, 2, 3, 9}) {
      const std::size_t size = reduced_side(kWidth, shrink) * reduced_side(kHeight, shrink) * (alpha ? 4 : 3);
      std::vector<std::uint8_t> in_order(size), any_order(size);
      BoxShrinker rows(kWidth, shrink, alpha, in_order.data());
      for (std::uint32_t y = 0; y < kHeight; ++y) rows.add_row(y, picture.data() + std::size_t{y} * kWidth);
      rows.finish();

      BoxGrid grid(kWidth, kHeight, shrink, alpha);
      // Even columns of the rows bottom up, then odd columns top down.
      for (std::uint32_t y = kHeight; y-- > 0;) {
        std::vector<Rgba> even;
        for (std::uint32_t x = 0; x < kWidth; x += 2) even.push_back(picture[y * kWidth + x]);
        grid.add(y, 0, 2, even.data(), static_cast<std::uint32_t>(even.size()));
      }
      for (std::uint32_t y = 0; y < kHeight; ++y) {
        std::vector<Rgba> odd;
        for (std::uint32_t x = 1; x < kWidth; x += 2) odd.push_back(picture[y * kWidth + x]);
        grid.add(y, 1, 2, odd.data(), static_cast<std::uint32_t>(odd.size()));
      }
      grid.finish(any_order.data());
      EXPECT_EQ(any_order, in_order) << "alpha " << alpha << ", shrink " << shrink;
    }
  }
}

}  // namespace
}  // namespace tarvelo
