// Reads arbitrary bytes as a QOI file, reduced by a factor taken from the size (the last byte of
// a file that decodes is always 1): a header that reads must give a picture of the promised size
// or an error with a message, and nothing may be read outside the bytes. At full size the pixels
// must be the reference decoder's, and the reader must refuse what that decoder refuses. Sizes a
// caller would refuse before decoding are passed over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>

#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>

#include "commands/qoi_reader.h"

namespace {

// The reference decoder's pixels must be the reader's, or both must give nothing.
void compare_with_reference(std::string_view bytes, const std::expected<tarvelo::QoiPicture, std::string>& picture) {
  qoi_desc desc{};
  void* reference = qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &desc, 0);
  if (!reference) {
    if (picture) std::abort();
    return;
  }
  // The reference decoder takes a file without its end marker; the reader refuses it.
  const bool marked = bytes.ends_with(std::string_view("\0\0\0\0\0\0\0\1", 8));
  const bool same = picture && std::memcmp(reference, picture->pixels.get(), picture->size()) == 0;
  std::free(reference);
  if (marked ? !same : picture.has_value()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto header = tarvelo::read_qoi_header(bytes);
  if (!header) {
    if (header.error().empty()) std::abort();
    return 0;
  }
  if (header->width > 4096 || header->height > 4096 || std::uint64_t{header->width} * header->height > (1u << 22))
    return 0;
  const int shrink = 1 + static_cast<int>(size % 5);
  const auto picture = tarvelo::decode_qoi(bytes, *header, shrink);
  if (shrink == 1) compare_with_reference(bytes, picture);
  if (!picture) {
    if (picture.error().empty()) std::abort();
    return 0;
  }
  const auto side = [shrink](std::uint32_t length) { return static_cast<int>((length + shrink - 1) / shrink); };
  if (picture->width != side(header->width) || picture->height != side(header->height)) std::abort();
  if (picture->bands != header->channels) std::abort();
  return 0;
}
