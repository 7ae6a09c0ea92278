// Reads arbitrary bytes as a GIF file's first frame, reduced by a factor taken from the last
// byte: a header that reads must give a picture of the promised size and bands or an error
// with a message, and nothing may be read outside the bytes. Sizes a caller would refuse before
// decoding are passed over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/gif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto header = tarvelo::read_gif_header(bytes);
  if (!header) {
    if (header.error().empty()) std::abort();
    return 0;
  }
  if (header->width > 4096 || header->height > 4096 || std::uint64_t{header->width} * header->height > (1u << 22))
    return 0;
  const int shrink = 1 + data[size - 1] % 5;
  const auto picture = tarvelo::decode_gif(bytes, *header, shrink);
  if (!picture) {
    if (picture.error().empty()) std::abort();
    return 0;
  }
  const auto side = [shrink](std::uint32_t length) { return static_cast<int>((length + shrink - 1) / shrink); };
  if (picture->width != side(header->width) || picture->height != side(header->height)) std::abort();
  if (picture->bands != header->decoded_bands()) std::abort();
  return 0;
}
