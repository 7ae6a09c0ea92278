#pragma once
// Whether bytes are valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF):
//
//   if (!is_valid_utf8(text)) return std::unexpected(kInvalidUtf8Text);
//
// Files are checked before they are read as text, and request texts before our reader stands in
// for a tree parser that refuses invalid UTF-8.

#include <string_view>

namespace tarvelo {

bool is_valid_utf8(std::string_view text);

}  // namespace tarvelo
