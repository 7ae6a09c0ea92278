// Reads arbitrary bytes as a PNG file, reduced by a factor taken from the last byte: a header
// that reads must give a picture of the promised size or an error with a message, and nothing
// may be read outside the bytes. Sizes a caller would refuse before decoding are passed over.
//
// Random changes almost never keep a chunk's CRC right, and libpng refuses a critical chunk
// whose CRC is wrong: when the last byte's top bit is set, every chunk's CRC is written again
// first, so that the changes reach the chunks' contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <zlib.h>

#include "commands/png_interlaced_reader.h"
#include "reduced_reader_check.h"

namespace {

std::uint32_t be32(const std::string& b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void fix_crcs(std::string& b) {
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::uint32_t length = be32(b, at);
    if (length > b.size() - at - 12) return;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(b.data() + at + 4), static_cast<uInt>(length) + 4));
    for (int i = 0; i < 4; ++i) b[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    at += 12 + std::size_t{length};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::uint8_t last = data[size - 1];
  if (last & 0x80) fix_crcs(bytes);
  check_reduced_reader(tarvelo::read_png_header(bytes), 1 + (last & 0x7f) % 5, (1u << 20),
                       [&](const auto& h, int shrink) { return tarvelo::decode_interlaced_png(bytes, h, shrink); },
                       [](const auto& h, const auto& p) { return p.bands == h.decoded_bands(); });
  return 0;
}
