#pragma once

#include <cstddef>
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

// The bytes a Base64 text stands for, read a piece at a time where they are wanted and never held
// whole: a picture's file of megabytes is read by its decoder in small reads, and decoding it
// whole first held a second copy of it beside the text for the whole of the decode.
//
//   auto file = Base64Bytes::of(text);  // refused as base64_decode refuses it
//   if (!file) return file.error();
//   char head[8];
//   const std::size_t got = file->read(0, head, sizeof head);
//
// Keeps a view of the text, which must outlive it.
class Base64Bytes {
 public:
  // The text's bytes, after the text has been checked whole by the rules of `base64_decode`;
  // the error is the one `base64_decode` gives.
  static std::expected<Base64Bytes, std::string> of(std::string_view text);

  std::size_t size() const { return size_; }
  // Copies the bytes from `offset` on to `out`, at most `length` of them; answers how many,
  // fewer only where the bytes end.
  std::size_t read(std::size_t offset, char* out, std::size_t length) const;

 private:
  Base64Bytes(std::string_view text, std::size_t size) : text_(text), size_(size) {}

  std::string_view text_;
  std::size_t size_;
};

}  // namespace tarvelo
