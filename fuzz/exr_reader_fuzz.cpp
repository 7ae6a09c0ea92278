// Reads arbitrary bytes as an OpenEXR file, reduced by a factor taken from the last byte: a
// header that reads must give a picture of the promised size or an error with a message, the
// library's exceptions must all be caught, and nothing may be read outside the bytes. Sizes a
// caller would refuse before decoding are passed over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/exr_reader.h"
#include "reduced_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reduction comes from the last byte.
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_reduced_reader(tarvelo::read_exr_header(bytes), 1 + data[size - 1] % 5, (1u << 22),
                       [&](const auto& h, int shrink) { return tarvelo::decode_exr(bytes, h, shrink); },
                       [](const auto&, const auto&) { return true; });
  return 0;
}
