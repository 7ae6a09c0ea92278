#pragma once
// The compact and pretty JSON writers. Both append to a byte buffer that the caller owns and
// share one interface, so record writers are written once for both:
//
//   std::string out;
//   CompactWriter w(out);            // or PrettyWriter w(out);  (two-space indentation)
//   w.begin_object();
//   w.key("id");   w.string("deck-1");
//   w.key("list"); w.begin_array(); w.unsigned_integer(1); w.end_array();
//   w.end_object();                  // {"id":"deck-1","list":[1]}
//
// Values written inside an array are separated automatically; inside an object every value
// follows a key(). Writers never fail and never throw: texts are escaped byte by byte, and a
// byte sequence that is not UTF-8 is written as U+FFFD so the output is always valid JSON text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tarvelo {

// Appends `text` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);
// `text` as a JSON string, quotes included; invalid UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text);
// A value tree as compact JSON text.
std::string compact_json(const nlohmann::json& value);
// Appends a double in the shortest form that reads back the same: fixed with a point for
// decimal exponents -5..15 and zero ("0.0", "2.0", "0.00001"), else "1e+16", "1.5e-7".
// Non-finite values have no JSON form and are written as null.
void append_double(std::string& out, double value);

namespace detail {
// Both layouts share every step but the white space: `Pretty` adds a line break and two spaces
// of indentation per open container before each member and before a closing bracket that
// follows one, and a space after each key's colon.
template <bool Pretty>
class BasicWriter {
 public:
  explicit BasicWriter(std::string& out) : out_(out) {}
  std::string& buffer() noexcept { return out_; }
  std::size_t depth() const noexcept { return stack_.size(); }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view text);
  void boolean(bool value);
  void null();
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  void floating(double value);
  // A generic JSON value: objects in the tree's key order (ascending bytes), doubles shortest.
  void value(const nlohmann::json& value);

 private:
  // The open containers, and whether each already holds a value.
  enum : char { object_empty = 0, object_filled = 1, array_empty = 2, array_filled = 3 };
  void before_value();
  void end_container(char filled, char bracket);
  void newline_indent();

  std::string& out_;
  std::vector<char> stack_;
};
}  // namespace detail

class CompactWriter : public detail::BasicWriter<false> {
 public:
  using BasicWriter::BasicWriter;
};

class PrettyWriter : public detail::BasicWriter<true> {
 public:
  using BasicWriter::BasicWriter;
};

}  // namespace tarvelo
