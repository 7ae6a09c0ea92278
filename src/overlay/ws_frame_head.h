#pragma once

// The head of a WebSocket text frame as the overlay server writes it, ahead of a broadcast
// message that goes out as-is: the server writes its broadcast frames itself so that many
// go out in one write.
//
//   const FrameHead head = text_frame_head(text.size());
//   write(head.bytes.data(), head.size), then write(text);

#include <array>
#include <cstddef>

namespace tarvelo {

struct FrameHead {
  std::array<unsigned char, 10> bytes;
  std::size_t size;  // how many of `bytes` the head takes: 2, 4 or 10
};

// The head of a final, unmasked text frame carrying `length` bytes, with the length in the
// shortest of its three forms: within the second byte, 16 bits or 64 bits, big-endian.
FrameHead text_frame_head(std::size_t length);

}  // namespace tarvelo
