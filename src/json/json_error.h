#pragma once
// Reading errors of the record readers and the texts they are built from.
//
//   JsonResult<Playlist> p = playlist_from_json(text);
//   if (!p) return p.error().display();   // "missing field `id` at line 1 column 2"
//
// An error read from JSON text carries the line and column where it was found; one read from a
// value tree or from buffered content carries none (line 0), and displays as its message alone.
// The message builders below are shared by every reader so that all paths word errors alike.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tarvelo {

struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "{message}" when line is 0, else "{message} at line {line} column {column}".
  std::string display() const;

  bool operator==(const JsonError&) const = default;
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

// How a value met is named in "invalid type" and "invalid value" messages.
std::string describe_unsigned(std::uint64_t value);  // integer `5`
std::string describe_signed(std::int64_t value);     // integer `-3`
std::string describe_float(double value);            // floating point `2.0`
std::string describe_string(std::string_view text);  // string "a\"b"
std::string describe_bool(bool value);               // boolean `true`
// "null", "sequence" and "map" are used as they stand.

// Appends `c` the way a quoted text's debug form writes it when it needs an escape: quote,
// backslash, tab, CR, LF and NUL by their short forms, any other character the caller counts as
// a control as `\u{hex}`. Answers false, appending nothing, for a character that stands as it is.
bool append_debug_escape(std::string& out, char32_t c, bool is_control);

std::string invalid_type_message(std::string_view unexpected, std::string_view expected);
std::string invalid_value_message(std::string_view unexpected, std::string_view expected);
std::string invalid_length_message(std::size_t length, std::string_view expected);
std::string missing_field_message(std::string_view key);
std::string duplicate_field_message(std::string_view key);
// "unknown variant `x`, expected `a`", "... `a` or `b`", "... one of `a`, `b`, `c`".
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names);
// The expected text of an over-long array in buffered content: "4 elements in sequence".
std::string elements_in_sequence(std::size_t count);

}  // namespace tarvelo
