// Reads arbitrary bytes as a BMP file, reduced by a factor taken from the last byte: a header
// that reads must give a picture of the promised size or an error with a message, and nothing
// may be read outside the bytes. Sizes a caller would refuse before decoding are passed over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pictures/bmp_reader.h"
#include "reduced_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reduction comes from the last byte.
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_reduced_reader(
      tarvelo::read_bmp_header(bytes), 1 + data[size - 1] % 5, (1u << 22),
      [&](const auto& h, int shrink) { return tarvelo::decode_bmp(bytes, h, shrink); },
      [](const auto& h, const auto& p) { return p.bands == 3 || p.bands == h.decoded_bands(); });
  return 0;
}
