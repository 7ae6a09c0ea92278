/*
 * Turns strings, numbers and whole value trees into JSON text appended to a caller's buffer.
 * BasicWriter keeps one state byte per open container on a stack; a value first goes through
 * before_value, which reads the top byte to decide on a comma and line break, while key does this
 * for object members. A tree is walked by write_generic, which drives those same public calls.
 * Begin and end calls must pair up, and key and the end calls need an open container, because they
 * read the top of the stack unconditionally.
 */
#include "json/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

namespace tarvelo {
namespace {

// 0: written as it stands; 1: escaped; 2: start of a multi-byte sequence to check.
constexpr auto make_byte_classes() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  // Class 2 also covers bytes that cannot start a sequence, such as 0x80 or 0xFF;
  // utf8_sequence_length answers 0 for those.
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}
constexpr auto kByteClasses = make_byte_classes();

// Length of the well-formed UTF-8 sequence at `p` (lead byte >= 0x80), or 0 when it is not one.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  auto in = [](unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; };
  // The remaining length is compared before any trailing byte is read, so a sequence cut off by
  // the end of the text yields 0 and nothing past `end` is touched.
  auto avail = static_cast<std::size_t>(end - p);
  unsigned char c = p[0];
  if (in(c, 0xC2, 0xDF)) return avail >= 2 && in(p[1], 0x80, 0xBF) ? 2 : 0;
  if (in(c, 0xE0, 0xEF)) {
    if (avail < 3) return 0;
    // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
    // would encode a surrogate (U+D800 to U+DFFF).
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return in(p[1], lo, hi) && in(p[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (in(c, 0xF0, 0xF4)) {
    if (avail < 4) return 0;
    // The same idea for four bytes: 0xF0 needs at least 0x90 to rule out overlong forms, and 0xF4
    // at most 0x8F to stay within U+10FFFF.
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return in(p[1], lo, hi) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case 0x08: out += "\\b"; return;
    case 0x09: out += "\\t"; return;
    case 0x0A: out += "\\n"; return;
    case 0x0C: out += "\\f"; return;
    case 0x0D: out += "\\r"; return;
    default: {
      static constexpr char hex[] = "0123456789abcdef";
      char buf[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(buf, 6);
    }
  }
}

void append_unsigned(std::string& out, std::uint64_t v) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_signed(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Iterative, with the open containers on an explicit stack: a value tree handed in by a caller
// may nest deeper than the call stack could follow.
template <class W>
void write_generic(W& w, const nlohmann::json& root) {
  using t = nlohmann::json::value_t;
  // A frame points into the caller's tree and copies nothing, so the tree must stay unchanged
  // during the walk.
  struct Frame {
    const nlohmann::json* container;
    nlohmann::json::const_iterator next;
  };
  std::vector<Frame> open;
  auto write_or_open = [&](const nlohmann::json& v) {
    switch (v.type()) {
      case t::null:
      case t::discarded: w.null(); return;
      case t::boolean: w.boolean(v.get<bool>()); return;
      case t::number_integer: w.signed_integer(v.get<std::int64_t>()); return;
      case t::number_unsigned: w.unsigned_integer(v.get<std::uint64_t>()); return;
      case t::number_float: w.floating(v.get<double>()); return;
      case t::string: w.string(v.get_ref<const std::string&>()); return;
      case t::binary:
        // Bytes are written as an array of numbers: 0x01 0xFF gives [1,255].
        w.begin_array();
        for (auto byte : v.get_binary()) w.unsigned_integer(byte);
        w.end_array();
        return;
      case t::array: w.begin_array(); break;
      case t::object: w.begin_object(); break;
    }
    open.push_back(Frame{&v, v.cbegin()});
  };
  write_or_open(root);
  while (!open.empty()) {
    Frame& top = open.back();
    if (top.next == top.container->cend()) {
      if (top.container->is_array()) {
        w.end_array();
      } else {
        w.end_object();
      }
      open.pop_back();
      continue;
    }
    // The iterator is advanced and copied out before write_or_open runs, since its push_back may
    // reallocate `open` and leave `top` dangling.
    auto it = top.next++;
    if (top.container->is_object()) w.key(it.key());
    write_or_open(*it);
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  // `run` marks the first byte not yet copied; plain bytes and well-formed sequences only move
  // `p`, and are appended in one piece when something must be replaced or the text ends.
  const auto* run = p;
  while (p < end) {
    unsigned char cls = kByteClasses[*p];
    if (cls == 0) {
      ++p;
      continue;
    }
    if (cls == 2) {
      std::size_t n = utf8_sequence_length(p, end);
      if (n) {
        p += n;
        continue;
      }
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      // One bad byte is replaced at a time and the scan resumes at the next, so a truncated E2 82
      // gives two replacement characters.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      append_escape(out, *p);
    }
    ++p;
    run = p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  out += '"';
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0.0) {
    // Negative zero compares equal to 0.0, so only signbit can tell them apart.
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // The shortest round-trip digits, then laid out by the decimal exponent.
  char buf[40];
  // For example, 1234.5 comes out as 1.2345e+03, which splits into digits 12345 and exponent 3.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars accepts a minus but not a plus, so a plus is stepped over.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

  if (negative) out += '-';
  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= 0) {
      // With exponent 3, digits 12345 split after four into 1234.5; 100 has the single digit 1 and
      // exponent 2, so two zeros and ".0" are added.
      auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len);
      }
    } else {
      out += "0.";
      // 0.00015 has exponent -4, so three zeros precede the digits 15.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  // Going through an integer drops the zero padding of to_chars: 1.5e-07 is written as 1.5e-7.
  append_unsigned(out, static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent));
}

// --- both layouts ----------------------------------------------------------------------------

namespace detail {

// Indentation follows the current stack size, so callers must push or pop before or after this
// call with care.
template <bool Pretty>
void BasicWriter<Pretty>::newline_indent() {
  if constexpr (Pretty) {
    out_ += '\n';
    out_.append(stack_.size() * 2, ' ');
  }
}

// At top level nothing is added, so successive root values run together. Inside an object neither
// branch applies, because key has already written the separator.
template <bool Pretty>
void BasicWriter<Pretty>::before_value() {
  if (stack_.empty()) return;
  char& top = stack_.back();
  if (top == array_filled) {
    out_ += ',';
    newline_indent();
  } else if (top == array_empty) {
    top = array_filled;
    newline_indent();
  }
}

// The state is read before the pop and the line break written after it, which lines the bracket up
// with the parent's indentation. An empty container closes on the same line.
template <bool Pretty>
void BasicWriter<Pretty>::end_container(char filled, char bracket) {
  bool was_filled = stack_.back() == filled;
  stack_.pop_back();
  if (was_filled) newline_indent();
  out_ += bracket;
}

template <bool Pretty>
void BasicWriter<Pretty>::begin_object() {
  before_value();
  out_ += '{';
  // Pushed only after before_value, so that the separator is decided by the parent's state and not
  // by the new object's.
  stack_.push_back(object_empty);
}

template <bool Pretty>
void BasicWriter<Pretty>::end_object() {
  end_container(object_filled, '}');
}

template <bool Pretty>
void BasicWriter<Pretty>::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back(array_empty);
}

template <bool Pretty>
void BasicWriter<Pretty>::end_array() {
  end_container(array_filled, ']');
}

// Marks the object filled on its first member, so later members get a comma and end_container
// knows to break the line.
template <bool Pretty>
void BasicWriter<Pretty>::key(std::string_view name) {
  char& top = stack_.back();
  if (top == object_filled) {
    out_ += ',';
  } else {
    top = object_filled;
  }
  newline_indent();
  append_json_string(out_, name);
  out_ += Pretty ? ": " : ":";
}

template <bool Pretty>
void BasicWriter<Pretty>::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

template <bool Pretty>
void BasicWriter<Pretty>::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

template <bool Pretty>
void BasicWriter<Pretty>::null() {
  before_value();
  out_ += "null";
}

template <bool Pretty>
void BasicWriter<Pretty>::unsigned_integer(std::uint64_t value) {
  before_value();
  append_unsigned(out_, value);
}

template <bool Pretty>
void BasicWriter<Pretty>::signed_integer(std::int64_t value) {
  before_value();
  append_signed(out_, value);
}

template <bool Pretty>
void BasicWriter<Pretty>::floating(double value) {
  // Runs even for a non-finite number, since the null written for it still takes a place in the
  // array.
  before_value();
  append_double(out_, value);
}

// The walk uses this writer's own stack, so a tree can be written inside containers already open,
// and the depth afterwards is what it was before.
template <bool Pretty>
void BasicWriter<Pretty>::value(const nlohmann::json& value) {
  write_generic(*this, value);
}

// The member bodies live only in this source file, so both layouts must be instantiated here for
// other files to link.
template class BasicWriter<false>;
template class BasicWriter<true>;

}  // namespace detail

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string compact_json(const nlohmann::json& value) {
  std::string out;
  CompactWriter(out).value(value);
  return out;
}

}  // namespace tarvelo
