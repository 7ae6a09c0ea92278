#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tarvelo {

// Standard Base64 (alphabet "A-Z a-z 0-9 + /") with "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);

// The strict reverse of `base64_encode`: the length must be a multiple of four, padding exact,
// no other character (white space and line breaks included), and the bits that the last
// character carries beyond the data must be zero, so every byte string has exactly one text.
// The error text says what is wrong and where.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace tarvelo
