#pragma once

// Whole numbers read from a file's bytes in the order the format stores them. The caller has
// checked that the bytes are there.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvelo {

inline std::uint8_t byte_at(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

inline std::uint16_t little_endian_16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(byte_at(bytes, at) | (byte_at(bytes, at + 1) << 8));
}

inline std::uint32_t little_endian_24(std::string_view bytes, std::size_t at) {
  return little_endian_16(bytes, at) | (std::uint32_t{byte_at(bytes, at + 2)} << 16);
}

inline std::uint32_t little_endian_32(std::string_view bytes, std::size_t at) {
  return little_endian_24(bytes, at) | (std::uint32_t{byte_at(bytes, at + 3)} << 24);
}

inline std::uint32_t big_endian_32(std::string_view bytes, std::size_t at) {
  return (std::uint32_t{byte_at(bytes, at)} << 24) | (std::uint32_t{byte_at(bytes, at + 1)} << 16) |
         (std::uint32_t{byte_at(bytes, at + 2)} << 8) | byte_at(bytes, at + 3);
}

}  // namespace tarvelo
