/*
 * Checks the JSON writing code at each of its levels: the functions that append one string or one
 * double, the compact and pretty writers driven call by call, and a whole nlohmann value handed to
 * a writer. Expected texts are spelled out in full. The string and number cases are also read
 * back, by nlohmann's parser or by JsonReader, so a text that matches its table entry but is not
 * valid JSON, or loses the value, still fails.
 */
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "json/json_reader.h"

namespace tarvelo {
namespace {

std::string quoted(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string shortest(double d) {
  std::string out;
  append_double(out, d);
  return out;
}

TEST(JsonWriter, EscapesByteByByte) {
  // Inputs that hold control bytes carry an explicit length, because a view made from a plain
  // literal ends at the first NUL. In the ill-formed cases each rejected byte gives its own
  // U+FFFD: the encoded surrogate ED A0 80 gives three, and F4 90 80 80, which lies above
  // U+10FFFF, gives four.
  const std::pair<std::string_view, const char*> cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {std::string_view("\b\t\n\f\r", 5), R"("\b\t\n\f\r")"},
      {std::string_view("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      // Bytes that are not UTF-8 become U+FFFD, so the output is always a valid JSON text.
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(quoted(text), expected);
    // Whatever went in, the output parses as JSON.
    EXPECT_NO_THROW({
      auto parsed = nlohmann::json::parse(quoted(text));
      (void)parsed;
    }) << expected;
  }
}

TEST(JsonWriter, ShortestDoubles) {
  // The table pins both ends of the plain notation: 0.00001 stays plain while 0.000001 becomes
  // 1e-6, and 9999999999999998.0 stays plain while 1e16 becomes 1e+16. Whole numbers in plain
  // notation keep ".0".
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.0, "2.0"},
      {0.5, "0.5"},
      {100.0, "100.0"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1e20, "1e+20"},
      {1.5e300, "1.5e+300"},
      {-3.25, "-3.25"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {123456.789, "123456.789"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(shortest(value), expected);
    JsonReader r(expected);
    JsonNumber n;
    ASSERT_TRUE(r.parse_number(n)) << expected;
    // -0.0 == 0.0 holds, so only the sign bit shows that the minus sign survived the trip.
    EXPECT_EQ(std::signbit(n.f), std::signbit(value)) << expected;
    EXPECT_EQ(n.f, value) << expected;
  }
  // JSON has no text for these values. They stay out of the table because "null" cannot be read
  // back as a number.
  EXPECT_EQ(shortest(std::nan("")), "null");
  EXPECT_EQ(shortest(std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonWriter, CompactAndPrettyLayouts) {
  // Generic, so that the same calls drive both writers. The calls never mention commas or
  // indentation, which the writers must place themselves.
  auto write = [](auto& w) {
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.unsigned_integer(1);
    w.signed_integer(-2);
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.end_array();
    w.key("b");
    w.boolean(true);
    w.key("c");
    w.null();
    w.key("d");
    w.floating(2.0);
    w.end_object();
  };
  std::string compact_text;
  CompactWriter c(compact_text);
  write(c);
  EXPECT_EQ(compact_text, R"({"a":[1,-2,{},[]],"b":true,"c":null,"d":2.0})");
  std::string pretty_text;
  PrettyWriter p(pretty_text);
  write(p);
  EXPECT_EQ(pretty_text,
            "{\n  \"a\": [\n    1,\n    -2,\n    {},\n    []\n  ],\n  \"b\": true,\n  \"c\": null,\n  \"d\": 2.0\n}");
  std::string empty;
  PrettyWriter e(empty);
  e.begin_object();
  e.end_object();
  EXPECT_EQ(empty, "{}");
}

TEST(JsonWriter, GenericValueSortsKeysAndWritesNumbersShortest) {
  // Byte order puts "Z" before "animation". 3.00 and 3e0 are the same double and so share one
  // text, and 18446744073709551615 is 2^64-1, which fits only an unsigned 64-bit integer.
  auto v =
      nlohmann::json::parse(R"({"textColor":"#fff","Z":[3.00,3e0,1E16,-7,18446744073709551615],"animation":null})");
  std::string out;
  CompactWriter w(out);
  w.value(v);
  EXPECT_EQ(out, R"({"Z":[3.0,3.0,1e+16,-7,18446744073709551615],"animation":null,"textColor":"#fff"})");
}

}  // namespace
}  // namespace tarvelo

namespace tarvelo {
namespace {

TEST(JsonWriter, DeepGenericValuesDoNotExhaustTheStack) {
  nlohmann::json v = nlohmann::json::array();
  // Points at the innermost array. Each array gets exactly one element, so no later push_back
  // moves an element that the pointer depends on.
  nlohmann::json* inner = &v;
  for (int i = 0; i < 200000; ++i) {
    inner->push_back(nlohmann::json::object());
    inner = &(*inner)[0];
    (*inner)["k"] = nlohmann::json::array();
    inner = &(*inner)["k"];
  }
  std::string out;
  CompactWriter w(out);
  w.value(v);
  // Each turn of the loop adds eight bytes, six for {"k":[ and two for ]}. With the outermost
  // brackets that makes 1,600,002.
  EXPECT_EQ(out.size(), 1u + 200000u * 8u + 1u);
  EXPECT_EQ(out.substr(0, 9), R"([{"k":[{")");
}

}  // namespace
}  // namespace tarvelo
