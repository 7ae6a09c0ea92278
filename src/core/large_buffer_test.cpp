#include "core/large_buffer.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

TEST(LargeBuffer, ReservingKeepsTheTextAndMakesRoomForSmallAndLargeSizes) {
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{100}, std::size_t{9} << 20}) {
    std::string text = "the start of a long line";
    reserve_large(text, capacity);
    EXPECT_EQ(text, "the start of a long line");
    EXPECT_GE(text.capacity(), capacity);
    // Advised memory is ordinary memory: every byte of it can be written and read back.
    text.assign(text.capacity(), 'x');
    EXPECT_EQ(text.find_first_not_of('x'), std::string::npos);
  }
}

}  // namespace
}  // namespace tarvelo
