/*
 * Builds the head in two steps: the length picks the form and size, then one loop writes any
 * extended length bytes.
 */
#include "overlay/ws_frame_head.h"

namespace tarvelo {

FrameHead text_frame_head(std::size_t length) {
  FrameHead head{{0x81}, 2};
  if (length < 126) {
    head.bytes[1] = static_cast<unsigned char>(length);
  } else if (length <= 0xffff) {
    head.bytes[1] = 126;
    head.size = 4;
  } else {
    head.bytes[1] = 127;
    head.size = 10;
  }
  // Fills from the last byte backwards, which gives big-endian order; a two-byte head starts at i
  // = 1 and skips the loop.
  for (std::size_t i = head.size - 1; i >= 2; --i, length >>= 8)
    head.bytes[i] = static_cast<unsigned char>(length & 0xff);
  return head;
}

}  // namespace tarvelo
