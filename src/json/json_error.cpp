/*
 * Builds the wording of reading errors from small pieces. The describe functions name the value
 * that was met, the message functions set such a name or a field's name into a fixed sentence, and
 * `display` adds the position last. They keep no state and return new strings, except the escape
 * helper, which appends to a string its caller owns.
 */
#include "json/json_error.h"

#include <cstdio>

#include "json/json_writer.h"

namespace tarvelo {

std::string JsonError::display() const {
  // Positions in text count lines from 1, so 0 is free to mean that there is none.
  if (line == 0) return message;
  std::string out = message;
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

std::string describe_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string describe_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string describe_float(double value) {
  std::string out = "floating point `";
  append_double(out, value);
  out += '`';
  return out;
}

std::string describe_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

bool append_debug_escape(std::string& out, char32_t c, bool is_control) {
  switch (c) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '\t': out += "\\t"; return true;
    case '\r': out += "\\r"; return true;
    case '\n': out += "\\n"; return true;
    case 0: out += "\\0"; return true;
    default: break;
  }
  if (!is_control) return false;
  // Room for the longest case: three characters before the digits, eight hex digits, the closing
  // brace and the terminating zero make 13.
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
  out += buf;
  return true;
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (char ch : text) {
    // As an unsigned value, a byte from 0x80 up fails both control tests, so multi-byte UTF-8
    // sequences are copied unchanged.
    auto c = static_cast<unsigned char>(ch);
    if (!append_debug_escape(out, c, c < 0x20 || c == 0x7f)) out += ch;
  }
  out += '"';
  return out;
}

std::string invalid_type_message(std::string_view unexpected, std::string_view expected) {
  std::string out = "invalid type: ";
  out += unexpected;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_value_message(std::string_view unexpected, std::string_view expected) {
  std::string out = "invalid value: ";
  out += unexpected;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_length_message(std::size_t length, std::string_view expected) {
  std::string out = "invalid length ";
  out += std::to_string(length);
  out += ", expected ";
  out += expected;
  return out;
}

std::string missing_field_message(std::string_view key) {
  std::string out = "missing field `";
  out += key;
  out += '`';
  return out;
}

std::string duplicate_field_message(std::string_view key) {
  std::string out = "duplicate field `";
  out += key;
  out += '`';
  return out;
}

std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `";
  out += name;
  out += "`, expected ";
  auto quoted = [&out](std::string_view n) {
    out += '`';
    out += n;
    out += '`';
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      quoted(names[i]);
    }
  }
  return out;
}

std::string elements_in_sequence(std::size_t count) {
  // Only 1 takes the singular; 0 gives "0 elements in sequence".
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace tarvelo
