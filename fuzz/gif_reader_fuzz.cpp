// Reads arbitrary bytes as a GIF file's first frame, reduced by a factor taken from the last
// byte: a header that reads must give a picture of the promised size and bands or an error
// with a message, and nothing may be read outside the bytes. Sizes a caller would refuse before
// decoding are passed over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pictures/gif_reader.h"
#include "reduced_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reduction comes from the last byte.
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto header = tarvelo::read_gif_header(bytes);
  // A caller refuses a frame reaching far past the screen as it refuses a large screen.
  if (header && std::uint64_t{header->extent_width} * header->extent_height > (1u << 22)) return 0;
  check_reduced_reader(
      header, 1 + data[size - 1] % 5, (1u << 22),
      [&](const auto& h, int shrink) { return tarvelo::decode_gif(bytes, h, shrink); },
      [](const auto& h, const auto& p) { return p.bands == h.decoded_bands(); });
  return 0;
}
