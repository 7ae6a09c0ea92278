/*
 * Walks a PNG from chunk header to chunk header, starting behind the signature, and builds a
 * refusal at the first chunk whose declared length exceeds the bytes left. The in-memory overload
 * wraps its bytes in a reader and runs the same walk.
 */
#include "pictures/png_chunks.h"

#include <cstdint>

#include "pictures/byte_order.h"

namespace tarvelo {
namespace {

constexpr std::size_t kSignature = 8;
// Length and type before the data, the CRC after it.
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kChunkCrc = 4;

// A chunk type as it can be shown: its four letters, anything else as '?'.
std::string shown_type(std::string_view type) {
  std::string shown(type);
  for (char& c : shown)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) c = '?';
  return shown;
}

}  // namespace

std::optional<std::string> png_chunk_refusal(std::size_t size, const FileReader& read) {
  std::size_t at = kSignature;
  // The first test keeps the subtraction from wrapping: in a 44-byte file whose last chunk, at 33,
  // has 3 data bytes but no CRC, `at` becomes 33 + 8 + 3 + 4 = 48.
  while (at <= size && size - at >= kChunkHeader) {
    char header_bytes[kChunkHeader];
    if (read(at, header_bytes, kChunkHeader) != kChunkHeader) break;
    const std::string_view header(header_bytes, kChunkHeader);
    const std::uint64_t length = big_endian_32(header, 0);
    const std::string_view type = header.substr(4, 4);
    const std::size_t left = size - at - kChunkHeader;
    if (length > left) {
      return "PNG chunk " + shown_type(type) + " declares " + std::to_string(length) + " bytes, more than the " +
             std::to_string(left) + " left in the file";
    }
    if (type == "IEND") break;
    at += kChunkHeader + static_cast<std::size_t>(length) + kChunkCrc;
  }
  return std::nullopt;
}

// `substr` throws past the end; the walk's loop condition rules such offsets out.
std::optional<std::string> png_chunk_refusal(std::string_view bytes) {
  return png_chunk_refusal(bytes.size(), [bytes](std::size_t offset, char* out, std::size_t length) {
    return bytes.substr(offset).copy(out, length);
  });
}

}  // namespace tarvelo
