#include "core/line_text.h"

namespace tarvelo {
namespace {

constexpr unsigned char kC1Lead = 0xC2;

bool is_c0_or_del(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool is_c1_tail(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

// The length of the control character at `at` (0 for none): one byte for C0 and DEL, two for a
// C1 control in UTF-8.
std::size_t control_at(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (is_c0_or_del(c)) return 1;
  if (c == kC1Lead && at + 1 < text.size() && is_c1_tail(static_cast<unsigned char>(text[at + 1]))) return 2;
  return 0;
}

void append_escape(std::string& out, unsigned char code) {
  switch (code) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[code >> 4];
  out += kHex[code & 0xF];
}

}  // namespace

bool needs_line_escape(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at)
    if (control_at(text, at) != 0) return true;
  return false;
}

std::string escape_line_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = control_at(text, at);
    if (length == 0) {
      out += text[at++];
      continue;
    }
    // A C1 control's code is its UTF-8 tail byte.
    append_escape(out, static_cast<unsigned char>(text[at + length - 1]));
    at += length;
  }
  return out;
}

}  // namespace tarvelo
