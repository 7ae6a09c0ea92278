#pragma once
// The streaming reader of whole JSON texts: one forward pass over the bytes with one byte of
// look-ahead, exact error texts and line/column positions.
//
// Record readers are built on it (see json_record.h); a whole text is read like this:
//
//   JsonReader r(text);
//   Deck deck;
//   if (!DeckKind::from_json(r, deck) || !r.finish()) return std::unexpected(r.take_error());
//
// Every reading function returns false once an error is set; the first error is kept and later
// ones are ignored, so callers just return false upwards. Positions follow these rules:
//   fail_here(msg)    - just after the bytes taken so far (the last byte taken, counted from 1);
//   fail_peeked(msg)  - at the byte under look-ahead, counted from 1 (the end of the text at EOF);
//   fail_at(msg, off) - after `off` bytes of the text.
// The text is taken as UTF-8 and is not checked for it: callers read files as text first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_error.h"

namespace tarvelo {

// A JSON number as read: a non-negative integer, a negative integer, or a double (a number with a
// fraction or an exponent, `-0`, or an integer beyond the 64-bit ranges).
struct JsonNumber {
  enum class Kind : std::uint8_t { unsigned_integer, signed_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;

  // "integer `5`", "integer `-3`", "floating point `1.5`".
  std::string describe() const;
};

class JsonReader {
 public:
  // The reader starts with this many nesting levels; opening a container while one is left fails.
  static constexpr int kNestingLimit = 128;

  explicit JsonReader(std::string_view text) noexcept;

  // --- bytes --------------------------------------------------------------------------------
  // Skips whitespace (space, tab, line feed, carriage return only) and returns the next byte
  // without taking it, or -1 at the end of the text.
  int peek_ws() noexcept {
    // Every call of every record reader starts here, and most find no whitespace: that case
    // stays in the caller, without a call.
    if (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c > ' ') return c;
    }
    return skip_ws_and_peek();
  }
  int peek() const noexcept { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  void bump() noexcept { ++pos_; }
  std::size_t offset() const noexcept { return pos_; }
  std::string_view text() const noexcept { return text_; }

  // --- errors -------------------------------------------------------------------------------
  bool fail_here(std::string message);
  bool fail_peeked(std::string message);
  bool fail_at(std::string message, std::size_t offset);
  // Takes an error that carries no position (a buffered-content reader's) and places it here.
  bool fail_here(JsonError error) { return fail_here(std::move(error.message)); }
  bool failed() const noexcept { return failed_; }
  const JsonError& error() const noexcept { return error_; }
  JsonError take_error() { return std::move(error_); }
  // The line and column of a point `offset` bytes into the text.
  JsonError positioned(std::string message, std::size_t offset) const;

  // --- nesting ------------------------------------------------------------------------------
  // Takes one level for the `[` or `{` under look-ahead ("recursion limit exceeded" at it).
  bool enter();
  void leave() noexcept { ++remaining_depth_; }

  // --- values -------------------------------------------------------------------------------
  // With `"` under look-ahead: reads a whole string, escapes resolved and surrogate pairs
  // checked. The view points into the text or into a scratch buffer reused by the next call.
  bool parse_string(std::string_view& out);
  bool parse_string(std::string& out);
  // With `-` or a digit under look-ahead: reads a whole number ("number out of range" for a
  // double beyond the finite range; an underflow reads as zero).
  bool parse_number(JsonNumber& out);
  // With the first letter of a literal already taken: takes the rest ("expected ident").
  bool parse_ident(std::string_view rest);
  // Checks that one value is well-formed and drops it: no nesting limit (an explicit stack of
  // open brackets), no number ranges, no surrogate checks.
  bool skip_value() { return skip(false, SIZE_MAX); }
  // As skip_value, and refuses what a tree parser refuses besides the syntax: a `\u` escape that
  // is half a surrogate pair, a number beyond the double range, and more than `nesting_limit`
  // levels of brackets. A text this accepts whole, a tree parser accepts too.
  bool skip_checked_value(std::size_t nesting_limit) { return skip(true, nesting_limit); }
  // Reads the value under look-ahead only to name it, then fails with
  // "invalid type: {named}, expected {expected}" (or the syntax error met while reading it).
  // A bracket is not read: the error points just before it.
  bool invalid_type(std::string_view expected);
  // After the top-level value: only whitespace may follow ("trailing characters").
  bool finish();

  // --- containers (the `{` or `[` already taken) ----------------------------------------------
  // Object: `more` is true with `"` under look-ahead, false with `}` under look-ahead (not taken).
  bool next_key(bool& first, bool& more);
  bool parse_colon();
  // Takes the closing `}` (after next_key gave false).
  bool end_object();
  // Array: `more` is true with an element under look-ahead, false with `]` (not taken).
  bool next_element(bool& first, bool& more);
  // Takes the closing `]`; after a record's last field a `,` and more give the errors of the
  // record's array form ("trailing comma", "trailing characters", "EOF while parsing a list").
  bool end_array();

 private:
  int skip_ws_and_peek() noexcept;
  bool scan_number(bool skipping, JsonNumber* out);
  bool parse_escape(bool validate);
  bool parse_unicode_escape(bool validate);
  bool decode_hex4(std::uint32_t& out);
  bool skip_string();
  bool skip(bool checked, std::size_t nesting_limit);

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = kNestingLimit;
  bool failed_ = false;
  JsonError error_;
  std::string scratch_;
  std::vector<char> open_brackets_;
};

}  // namespace tarvelo
