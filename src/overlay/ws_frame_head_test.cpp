#include "overlay/ws_frame_head.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tarvelo {
namespace {

// The heads written out byte by byte from the frame layout of the WebSocket protocol: FIN set,
// no extension bits, opcode 1 (text); mask bit clear; then a length of up to 125 in the same
// byte, or 126 and 16 bits, or 127 and 64 bits (most significant byte first), whichever is
// shortest.
TEST(WsFrameHead, IsAFinalUnmaskedTextHeadWithTheShortestLengthForm) {
  struct Case {
    std::uint64_t length;
    std::vector<unsigned char> head;
  };
  const Case cases[] = {
      {0, {0x81, 0x00}},
      {1, {0x81, 0x01}},
      {125, {0x81, 0x7d}},
      {126, {0x81, 0x7e, 0x00, 0x7e}},
      {127, {0x81, 0x7e, 0x00, 0x7f}},
      {256, {0x81, 0x7e, 0x01, 0x00}},
      {65535, {0x81, 0x7e, 0xff, 0xff}},
      {65536, {0x81, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
      {1048576, {0x81, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00}},
      {0x1'0000'0102, {0x81, 0x7f, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x02}},
      {0x0102'0304'0506'0708, {0x81, 0x7f, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
      {0x7fff'ffff'ffff'ffff, {0x81, 0x7f, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const FrameHead head = text_frame_head(c.length);
    ASSERT_EQ(head.size, c.head.size());
    EXPECT_EQ(std::vector<unsigned char>(head.bytes.data(), head.bytes.data() + head.size), c.head);
    EXPECT_EQ(head.bytes[0] & 0x80, 0x80) << "final";
    EXPECT_EQ(head.bytes[0] & 0x70, 0) << "no extension bits";
    EXPECT_EQ(head.bytes[0] & 0x0f, 0x1) << "text";
    EXPECT_EQ(head.bytes[1] & 0x80, 0) << "a server's frames are not masked";
  }
}

}  // namespace
}  // namespace tarvelo
