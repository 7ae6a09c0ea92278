// Reads arbitrary bytes as a progressive JPEG at 1/8 of its size. Besides the sanitizers'
// findings, a picture that reads must hold exactly the samples its size and bands call for,
// and a declined one must say why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/jpeg_dc_reader.h"

namespace {

// The reader takes memory in proportion to the declared size, which the caller checks first;
// huge declared sides would only slow the search down.
bool declares_huge_picture(std::string_view bytes) {
  const std::size_t sof = bytes.find("\xFF\xC2");
  if (sof == std::string_view::npos || bytes.size() - sof < 9) return false;
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[sof + i]); };
  const std::uint64_t height = at(5) << 8 | at(6);
  const std::uint64_t width = at(7) << 8 | at(8);
  return width * height > std::uint64_t{4096} * 4096;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (declares_huge_picture(bytes)) return 0;
  const auto picture = tarvelo::read_progressive_jpeg_dc(bytes);
  if (!picture) {
    if (picture.error().empty()) std::abort();
    return 0;
  }
  if (picture->width < 1 || picture->height < 1 || (picture->bands != 1 && picture->bands != 3)) std::abort();
  const auto samples = static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height) *
                       static_cast<std::size_t>(picture->bands);
  if (picture->pixels.size() != samples) std::abort();
  return 0;
}
