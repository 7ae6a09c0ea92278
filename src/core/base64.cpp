#include "core/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include <modp_b64.h>

#include "core/large_buffer.h"

namespace tarvelo {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  const auto at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string character_name(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7f) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xf];
}

// The decoder only says "no"; this finds the first fault in the text to say why.
std::string describe_fault(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=' && sextet(text[i]) < 0)
      return "invalid character " + character_name(text[i]) + " at offset " + std::to_string(i);
  }
  if (text.size() % 4 != 0)
    return "invalid length " + std::to_string(text.size()) + " (not a multiple of 4: padding missing or extra)";
  const std::size_t first_pad = text.find('=');
  if (first_pad != std::string_view::npos) return "misplaced padding at offset " + std::to_string(first_pad);
  return "invalid text";
}

// The decoder drops the spare low bits of a padded last group; a text where they are set
// is not the encoding of these bytes.
std::optional<std::string> spare_bits_fault(std::string_view text) {
  if (text.size() < 4 || text.back() != '=') return std::nullopt;
  const bool two_pads = text[text.size() - 2] == '=';
  const std::size_t last = text.size() - (two_pads ? 3 : 2);
  const int spare_mask = two_pads ? 0x0f : 0x03;
  if ((sextet(text[last]) & spare_mask) == 0) return std::nullopt;
  return "non-zero trailing bits in the character at offset " + std::to_string(last);
}

// The text decoded at once by Base64Bytes: a few kilobytes, a multiple of a group.
constexpr std::size_t kPieceText = std::size_t{4} * 1024;

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string text(modp_b64_encode_len(bytes.size()), '\0');
  text.resize(modp_b64_encode(text.data(), bytes.data(), bytes.size()));
  return text;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  std::string bytes;
  reserve_large(bytes, modp_b64_decode_len(text.size()));
  std::size_t length = 0;
  bytes.resize_and_overwrite(bytes.capacity(), [&](char* out, std::size_t) {
    length = modp_b64_decode(out, text.data(), text.size());
    return length == static_cast<std::size_t>(-1) ? 0 : length;
  });
  if (length == static_cast<std::size_t>(-1)) return std::unexpected(describe_fault(text));
  if (auto fault = spare_bits_fault(text)) return std::unexpected(std::move(*fault));
  return bytes;
}

std::expected<Base64Bytes, std::string> Base64Bytes::of(std::string_view text) {
  // Decoded piece by piece into a small buffer and dropped: what is checked is only that the
  // decoder takes every piece. A piece before the last may not end in padding, which the decoder
  // would take as the end of the text.
  std::string piece(modp_b64_decode_len(kPieceText), '\0');
  for (std::size_t at = 0; at < text.size(); at += kPieceText) {
    const std::string_view part = text.substr(at, kPieceText);
    const bool last = at + kPieceText >= text.size();
    if ((!last && part.back() == '=') ||
        modp_b64_decode(piece.data(), part.data(), part.size()) == static_cast<std::size_t>(-1))
      return std::unexpected(describe_fault(text));
  }
  if (auto fault = spare_bits_fault(text)) return std::unexpected(std::move(*fault));
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  return Base64Bytes(text, text.size() / 4 * 3 - padding);
}

std::size_t Base64Bytes::read(std::size_t offset, char* out, std::size_t length) const {
  if (offset >= size_) return 0;
  length = std::min(length, size_ - offset);
  // The decoder writes a byte or two past the bytes it answers: each piece goes through a
  // buffer with room for them.
  std::array<char, modp_b64_decode_len(kPieceText)> piece{};
  std::size_t done = 0;
  while (done < length) {
    const std::size_t group = (offset + done) / 3;
    const std::size_t skip = (offset + done) % 3;
    const std::size_t groups = std::min(kPieceText / 4, (skip + length - done + 2) / 3);
    const std::size_t decoded = modp_b64_decode(piece.data(), text_.data() + group * 4, groups * 4);
    const std::size_t taken = std::min(decoded - skip, length - done);
    std::memcpy(out + done, piece.data() + skip, taken);
    done += taken;
  }
  return length;
}

}  // namespace tarvelo
