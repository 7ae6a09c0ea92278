/*
 * Reads JSON text through one cursor, `pos_`, that moves forward as bytes are accepted. Callers
 * look at the next byte, choose a parse method by it, and walk containers by asking for the next
 * key or element until there is none, then taking the closing bracket. Methods answer false on
 * failure, and the first failure is the one kept, with its line and column. Decoded strings share
 * one scratch buffer, and skipping a value keeps its own stack of open brackets instead of
 * recursing.
 */
#include "json/json_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace tarvelo {
namespace {

// Just the four bytes JSON allows between tokens; a form feed or a no-break space is refused as
// content.
constexpr bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that end a run of plain string content: the quote, the backslash and control bytes.
constexpr auto make_string_stops() {
  // Indexed by the byte as unsigned. Bytes from 0x80 up and 0x7f stay false, so UTF-8 text runs
  // through without a stop and is not checked here for being well formed.
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}
constexpr auto kStringStops = make_string_stops();

// Answers -1 for a byte that is no hex digit, which `decode_hex4` turns into an error.
constexpr int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point up to 0x10FFFF that is no surrogate; `parse_unicode_escape` sorts those out
// before calling. Example: 0x20AC takes the three-byte branch and gives E2 82 AC.
void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Converts a JSON number's text to a double. Returns false when it is beyond the finite range;
// a value too small for a double reads as zero of its sign.
bool text_to_double(std::string_view text, double& out) {
  // `from_chars` ignores the locale, so the decimal point is a dot everywhere. On a range error it
  // leaves `out` untouched and does not say which end was passed, hence the scan below.
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  if (res.ec == std::errc()) return std::isfinite(out);
  if (res.ec != std::errc::result_out_of_range) return false;
  // Out of range either way: tell underflow from overflow by the decimal exponent of the
  // first significant digit.
  bool negative = !text.empty() && text[0] == '-';
  std::size_t i = negative ? 1 : 0;
  // The scan finds the power of ten for the form 0.ddd x 10^magnitude. `123.4` has position 3;
  // `0.001` has position 0 and two leading fraction zeros, so -2.
  long long position = 0;  // digits before the point, counted from the first significant one
  bool significant = false;
  bool after_point = false;
  long long leading_fraction_zeros = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    char c = text[i];
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (!significant) {
      if (c == '0') {
        if (after_point) ++leading_fraction_zeros;
        continue;
      }
      significant = true;
    }
    if (significant && !after_point) ++position;
  }
  // With no digit but zeros the value is zero whatever the exponent says, as in `0e999`.
  if (!significant) {
    out = negative ? -0.0 : 0.0;
    return true;
  }
  long long exponent = 0;
  if (i < text.size()) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      // Growth stops once the exponent has reached a billion, so it stays below ten billion and
      // cannot overflow, however many digits the text has.
      if (exponent < 1'000'000'000LL) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  long long magnitude = (position > 0 ? position : -leading_fraction_zeros) + exponent;
  // The sign is enough, since only values far outside the double range get here: `1e400` gives 1 +
  // 400 = 401 and fails, `1e-400` gives 1 - 400 = -399 and reads as zero.
  if (magnitude <= 0) {
    out = negative ? -0.0 : 0.0;
    return true;
  }
  return false;
}

}  // namespace

std::string JsonNumber::describe() const {
  switch (kind) {
    case Kind::unsigned_integer: return describe_unsigned(u);
    case Kind::signed_integer: return describe_signed(i);
    case Kind::floating: return describe_float(f);
  }
  return {};
}

// Only a view is kept: the text must outlive the reader and the unescaped string views it hands
// out.
JsonReader::JsonReader(std::string_view text) noexcept : text_(text) {}

int JsonReader::skip_ws_and_peek() noexcept {
  const std::size_t n = text_.size();
  while (pos_ < n && is_ws(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  // The byte goes out as 0 to 255, so -1 for the end of text cannot be mistaken for a byte, not
  // even 0xFF.
  return pos_ < n ? static_cast<unsigned char>(text_[pos_]) : -1;
}

// Counts lines from the start of the text, a cost paid only when an error is recorded. `offset` is
// the number of bytes up to and including the one blamed, so the column counts from 1 and is in
// bytes, not characters.
JsonError JsonReader::positioned(std::string message, std::size_t offset) const {
  if (offset > text_.size()) offset = text_.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return JsonError{std::move(message), line, offset - line_start};
}

bool JsonReader::fail_at(std::string message, std::size_t offset) {
  // Later failures do not overwrite the first, which lies nearest the cause. The result is false
  // in either case, so callers can return it directly.
  if (!failed_) {
    failed_ = true;
    error_ = positioned(std::move(message), offset);
  }
  return false;
}

// For an error found after the offending byte was consumed: `pos_` already stands one past it.
bool JsonReader::fail_here(std::string message) { return fail_at(std::move(message), pos_); }

bool JsonReader::fail_peeked(std::string message) {
  // For an error at a byte only looked at: the added 1 gives the same column as if it had been
  // consumed. In `{"a": x` the `x` has index 6 and is reported at column 7. At the end of the text
  // there is no byte to count.
  return fail_at(std::move(message), pos_ < text_.size() ? pos_ + 1 : pos_);
}

bool JsonReader::enter() {
  // A count of n admits n - 1 levels. A refused level is given back at once, so the caller must
  // call `leave` only after a success.
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return fail_peeked("recursion limit exceeded");
  }
  return true;
}

// --- strings -----------------------------------------------------------------------------------

bool JsonReader::decode_hex4(std::uint32_t& out) {
  // `pos_` does not exceed the size here, so the subtraction cannot wrap. A short text moves the
  // cursor to its end, which is where the error is then placed.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_here("EOF while parsing a string");
  }
  std::uint32_t n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_value(static_cast<unsigned char>(text_[pos_]));
    ++pos_;
    if (v < 0) return fail_here("invalid escape");
    // Each digit shifts the earlier ones up by four bits: `0062` ends as 0x62.
    n = (n << 4) | static_cast<std::uint32_t>(v);
  }
  out = n;
  return true;
}

bool JsonReader::parse_unicode_escape(bool validate) {
  std::uint32_t n = 0;
  if (!decode_hex4(n)) return false;
  // Without validation four hex digits are enough; surrogates are not paired and `scratch_` stays
  // as it was.
  if (!validate) return true;
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    push_utf8(scratch_, n);
    return true;
  }
  // A leading surrogate must be followed by `\u` and a trailing one.
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
  if (text_[pos_] != '\\') {
    ++pos_;
    return fail_here("unexpected end of hex escape");
  }
  ++pos_;
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
  if (text_[pos_] != 'u') {
    ++pos_;
    return fail_here("unexpected end of hex escape");
  }
  ++pos_;
  std::uint32_t n2 = 0;
  if (!decode_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  push_utf8(scratch_, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// With the backslash taken: one escape, resolved into scratch_ when `validate`.
bool JsonReader::parse_escape(bool validate) {
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
  char c = text_[pos_++];
  char resolved;
  switch (c) {
    case '"': resolved = '"'; break;
    case '\\': resolved = '\\'; break;
    case '/': resolved = '/'; break;
    case 'b': resolved = '\b'; break;
    case 'f': resolved = '\f'; break;
    case 'n': resolved = '\n'; break;
    case 'r': resolved = '\r'; break;
    case 't': resolved = '\t'; break;
    case 'u': return parse_unicode_escape(validate);
    default: return fail_here("invalid escape");
  }
  if (validate) scratch_ += resolved;
  return true;
}

// The caller must have seen the opening quote, as it is stepped over unchecked. The view points
// into the text when there was no escape, otherwise into `scratch_`, where the next string with an
// escape overwrites it. Copy it before reading on.
bool JsonReader::parse_string(std::string_view& out) {
  ++pos_;  // the opening quote
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  bool escaped = false;
  for (;;) {
    std::size_t run = pos_;
    while (pos_ < n && !kStringStops[static_cast<unsigned char>(text_[pos_])]) ++pos_;
    // Until the first escape nothing is copied; from then on each plain run has to be added behind
    // the resolved escapes.
    if (escaped) scratch_.append(text_.data() + run, pos_ - run);
    if (pos_ >= n) return fail_here("EOF while parsing a string");
    char c = text_[pos_];
    if (c == '"') {
      out = escaped ? std::string_view(scratch_) : text_.substr(start, pos_ - start);
      ++pos_;
      return true;
    }
    if (c == '\\') {
      if (!escaped) {
        escaped = true;
        scratch_.assign(text_.data() + start, pos_ - start);
      }
      ++pos_;
      if (!parse_escape(true)) return false;
      continue;
    }
    ++pos_;
    return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

// Copies the result, so it stays valid when the buffer is used again.
bool JsonReader::parse_string(std::string& out) {
  std::string_view view;
  if (!parse_string(view)) return false;
  out.assign(view.data(), view.size());
  return true;
}

// Finds the closing quote without building the text. Escapes are still checked for form, but half
// a surrogate pair passes.
bool JsonReader::skip_string() {
  ++pos_;  // the opening quote
  const std::size_t n = text_.size();
  for (;;) {
    while (pos_ < n && !kStringStops[static_cast<unsigned char>(text_[pos_])]) ++pos_;
    if (pos_ >= n) return fail_here("EOF while parsing a string");
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (!parse_escape(false)) return false;
      continue;
    }
    ++pos_;
    return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

// --- numbers and literals --------------------------------------------------------------------

bool JsonReader::scan_number(bool skipping, JsonNumber* out) {
  // `skipping` only changes the wording of some errors. The value is worked out and its range
  // checked only when `out` is given.
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  auto digit_at = [&](std::size_t i) { return i < n && text_[i] >= '0' && text_[i] <= '9'; };
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  // Integer part.
  if (pos_ >= n) return fail_here("invalid number");
  char first = text_[pos_++];
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (first == '0') {
    // A zero must stand alone before the point or exponent, so `01` is refused at the second
    // digit.
    if (digit_at(pos_)) return fail_peeked("invalid number");
  } else if (first >= '1' && first <= '9') {
    magnitude = static_cast<std::uint64_t>(first - '0');
    while (digit_at(pos_)) {
      auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests before multiplying, so nothing wraps. With 1844674407370955161 read so far, a
      // further 5 just fits in 64 bits, while a 6 makes the limit one smaller and sets `overflow`.
      if (!overflow && (magnitude > (UINT64_MAX - d) / 10)) overflow = true;
      if (!overflow) magnitude = magnitude * 10 + d;
      ++pos_;
    }
  } else {
    return fail_here("invalid number");
  }
  // An integer too large for 64 bits is not an error: it is read again from its text as a double.
  bool is_float = overflow;
  // Fraction.
  if (pos_ < n && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (!digit_at(pos_)) {
      if (pos_ >= n && !skipping) return fail_peeked("EOF while parsing a value");
      return fail_peeked("invalid number");
    }
    while (digit_at(pos_)) ++pos_;
  }
  // Exponent.
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= n) return fail_here(skipping ? "invalid number" : "EOF while parsing a value");
    if (!digit_at(pos_)) {
      ++pos_;
      return fail_here("invalid number");
    }
    while (digit_at(pos_)) ++pos_;
  }
  if (!out) return true;
  constexpr std::uint64_t kMinI64Magnitude = std::uint64_t{1} << 63;
  // Integers without a sign are unsigned even when they would fit a signed type, so `5` and `-5`
  // arrive as different kinds.
  if (!is_float) {
    if (!negative) {
      out->kind = JsonNumber::Kind::unsigned_integer;
      out->u = magnitude;
      return true;
    }
    // `-0` and negatives beyond i64 are doubles.
    if (magnitude != 0 && magnitude <= kMinI64Magnitude) {
      out->kind = JsonNumber::Kind::signed_integer;
      // The negation is done in unsigned arithmetic, where it wraps by definition; negating a
      // signed 2^63 would overflow. A magnitude of exactly 2^63 becomes the smallest 64-bit
      // integer.
      out->i = static_cast<std::int64_t>(0 - magnitude);
      return true;
    }
  }
  out->kind = JsonNumber::Kind::floating;
  // Converts the text with its sign, so `-0` keeps its negative zero.
  if (!text_to_double(text_.substr(start, pos_ - start), out->f)) return fail_here("number out of range");
  return true;
}

bool JsonReader::parse_number(JsonNumber& out) { return scan_number(false, &out); }

// The caller has already taken the first letter. What follows the word is not looked at: for
// `nullx` this succeeds, and the `x` is met by whatever reads next.
bool JsonReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    if (text_[pos_++] != expected) return fail_here("expected ident");
  }
  return true;
}

// Answers false on every path. A scalar is read in full first, so broken text is reported as a
// syntax error rather than a wrong type, and the message can show the value. A container is only
// named, with the cursor left before its bracket.
bool JsonReader::invalid_type(std::string_view expected) {
  int c = peek();
  std::string named;
  switch (c) {
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      named = "null";
      break;
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return false;
      named = describe_bool(true);
      break;
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return false;
      named = describe_bool(false);
      break;
    case '"': {
      std::string_view s;
      if (!parse_string(s)) return false;
      named = describe_string(s);
      break;
    }
    case '[': named = "sequence"; break;
    case '{': named = "map"; break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        JsonNumber number;
        if (!parse_number(number)) return false;
        named = number.describe();
        break;
      }
      return fail_peeked("expected value");
  }
  return fail_here(invalid_type_message(named, expected));
}

bool JsonReader::finish() {
  // An earlier failure must not turn into success because the cursor happens to stand at the end.
  if (failed_) return false;
  if (peek_ws() >= 0) return fail_peeked("trailing characters");
  return true;
}

// --- containers ------------------------------------------------------------------------------

bool JsonReader::next_key(bool& first, bool& more) {
  // The caller starts with `first` true and calls this before each key. When `more` is true the
  // cursor stands on the key's quote, for `parse_string`; when false it stands on the brace, for
  // `end_object`.
  int c = peek_ws();
  if (c < 0) return fail_peeked("EOF while parsing an object");
  if (c == '}') {
    more = false;
    return true;
  }
  if (first) {
    first = false;
    if (c != '"') return fail_peeked("key must be a string");
    more = true;
    return true;
  }
  if (c != ',') return fail_peeked("expected `,` or `}`");
  ++pos_;
  c = peek_ws();
  if (c == '"') {
    more = true;
    return true;
  }
  if (c == '}') return fail_peeked("trailing comma");
  if (c < 0) return fail_peeked("EOF while parsing a value");
  return fail_peeked("key must be a string");
}

bool JsonReader::parse_colon() {
  int c = peek_ws();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c < 0) return fail_peeked("EOF while parsing an object");
  return fail_peeked("expected `:`");
}

// After `next_key` has reported no more keys, the brace is certain to be here. The other answers
// are for a caller that stops asking sooner.
bool JsonReader::end_object() {
  int c = peek_ws();
  if (c == '}') {
    ++pos_;
    return true;
  }
  if (c < 0) return fail_peeked("EOF while parsing an object");
  if (c == ',') return fail_peeked("trailing comma");
  return fail_peeked("trailing characters");
}

bool JsonReader::next_element(bool& first, bool& more) {
  int c = peek_ws();
  if (c < 0) return fail_peeked("EOF while parsing a list");
  if (c == ']') {
    more = false;
    return true;
  }
  // The first element needs no comma before it. Its byte is not judged here: for `[,` this reports
  // an element, and reading the value then fails.
  if (first) {
    first = false;
    more = true;
    return true;
  }
  if (c != ',') return fail_peeked("expected `,` or `]`");
  ++pos_;
  c = peek_ws();
  if (c == ']') return fail_peeked("trailing comma");
  if (c < 0) return fail_peeked("EOF while parsing a value");
  more = true;
  return true;
}

bool JsonReader::end_array() {
  int c = peek_ws();
  if (c == ']') {
    ++pos_;
    return true;
  }
  if (c < 0) return fail_peeked("EOF while parsing a list");
  // Looks past the comma to tell `[1,]`, a trailing comma, from `[1,2]` when the caller wanted one
  // element only.
  if (c == ',') {
    ++pos_;
    if (peek_ws() == ']') return fail_peeked("trailing comma");
  }
  return fail_peeked("trailing characters");
}

// --- skipping --------------------------------------------------------------------------------

bool JsonReader::skip(bool checked, std::size_t nesting_limit) {
  // A failed skip can leave brackets behind, so the stack is emptied at the start.
  open_brackets_.clear();
  std::string_view text;
  JsonNumber number;
  for (;;) {
    // One value.
    int c = peek_ws();
    if (c < 0) return fail_peeked("EOF while parsing a value");
    bool opened = false;
    switch (c) {
      case 'n':
        ++pos_;
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        ++pos_;
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        ++pos_;
        if (!parse_ident("alse")) return false;
        break;
      case '"':
        // Decoding is the only way to find half a surrogate pair, so a checked skip parses the
        // string and ignores the result.
        if (!(checked ? parse_string(text) : skip_string())) return false;
        break;
      case '[':
      case '{':
        // The limit counts from the value being skipped and is separate from the levels `enter`
        // counts. With a limit of 0 only scalars pass.
        if (open_brackets_.size() == nesting_limit) return fail_peeked("recursion limit exceeded");
        open_brackets_.push_back(static_cast<char>(c));
        ++pos_;
        opened = true;
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (!scan_number(true, checked ? &number : nullptr)) return false;
          break;
        }
        return fail_peeked("expected value");
    }
    if (open_brackets_.empty()) return true;
    // Close what ends here, then find where the next value starts.
    bool accept_comma = !opened;
    // After a finished value a comma or the matching bracket may follow; right after an opening
    // bracket, only the bracket or a first item. In `[[],1]` the inner `]` pops one level and
    // allows the comma, which leads back to reading `1`.
    for (;;) {
      char frame = open_brackets_.back();
      c = peek_ws();
      if (c < 0) return fail_peeked(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma && c == ',') {
        ++pos_;
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        ++pos_;
        open_brackets_.pop_back();
        if (open_brackets_.empty()) return true;
        accept_comma = true;
        continue;
      }
      if (accept_comma) return fail_peeked(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    // In an object the key and colon are taken here, so the outer loop can start each turn at a
    // value. A comma before `}` fails here, as the brace is no quote.
    if (open_brackets_.back() == '{') {
      c = peek_ws();
      if (c < 0) return fail_peeked("EOF while parsing an object");
      if (c != '"') return fail_peeked("key must be a string");
      if (!(checked ? parse_string(text) : skip_string())) return false;
      c = peek_ws();
      if (c < 0) return fail_peeked("EOF while parsing an object");
      if (c != ':') return fail_peeked("expected `:`");
      ++pos_;
    }
  }
}

}  // namespace tarvelo
