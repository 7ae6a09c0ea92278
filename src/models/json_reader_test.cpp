/*
 * Pins down the hand-over between the JSON reader and what is built on it: exact messages and
 * positions for broken syntax, what is checked in values under unknown keys, the nesting limit,
 * number kinds, string escapes and buffered content. Syntax cases go through real records, a
 * Playlist or a Deck, while number and string cases call the reader directly. Skipped values and
 * buffered values are held to different rules, and several tests exist to show the difference.
 * Columns count bytes from 1, and column 0 means nothing has been read on that line.
 */
#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_content.h"
#include "json/json_record.h"
#include "models/deck.h"
#include "models/playlist.h"

namespace tarvelo {
namespace {

// The display text of reading `text` whole as a Playlist ("" when it reads).
std::string playlist_error(std::string_view text) {
  // Most inputs are not complete playlists. They break while being parsed, before absent fields
  // could be reported.
  auto result = playlist_from_json(text);
  return result ? std::string() : result.error().display();
}

// The counterpart for a Deck, whose short text makes columns easy to work out. An empty result
// means the whole text was read.
std::string deck_error(std::string_view text) {
  auto result = read_whole_text<DeckKind>(text);
  return result ? std::string() : result.error().display();
}

// An input and the full display text expected for it, position included.
struct Case {
  const char* text;
  const char* error;
};

TEST(JsonReaderSyntax, ErrorsAndPositions) {
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"id\"", "EOF while parsing an object at line 1 column 5"},
      {"{\"id\":", "EOF while parsing a value at line 1 column 6"},
      {"{\"id\":\"a\",", "EOF while parsing a value at line 1 column 10"},
      {"{\"id\":\"a\"", "EOF while parsing an object at line 1 column 9"},
      {"{\"id\" \"a\"}", "expected `:` at line 1 column 7"},
      {"{\"id\":\"a\",}", "trailing comma at line 1 column 11"},
      {"{\"id\":\"a\" \"name\":\"b\"}", "expected `,` or `}` at line 1 column 11"},
      {"{5:1}", "key must be a string at line 1 column 2"},
      {"{\"id\":\"a\",5:1}", "key must be a string at line 1 column 11"},
      {"{\"id\":\"a", "EOF while parsing a string at line 1 column 8"},
      {"{\"id\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {"{\"id\":\"\\x\"}", "invalid escape at line 1 column 9"},
      {"{\"id\":\"\\u12G4\"}", "invalid escape at line 1 column 12"},
      {"{\"id\":\"\\u12", "EOF while parsing a string at line 1 column 11"},
      {"{\"id\":\"\\uDC00\"}", "lone leading surrogate in hex escape at line 1 column 13"},
      {"{\"id\":\"\\uD800\"}", "unexpected end of hex escape at line 1 column 14"},
      {"{\"id\":\"\\uD800\\n\"}", "unexpected end of hex escape at line 1 column 15"},
      {"{\"id\":\"\\uD800\\u0041\"}", "lone leading surrogate in hex escape at line 1 column 19"},
      {"{\"id\":nul}", "expected ident at line 1 column 10"},
      {"{\"id\":nu", "EOF while parsing a value at line 1 column 8"},
      {"{\"id\":tru}", "expected ident at line 1 column 10"},
      {"{\"id\":-}", "invalid number at line 1 column 8"},
      {"{\"id\":-", "invalid number at line 1 column 7"},
      {"{\"id\":01}", "invalid number at line 1 column 8"},
      {"{\"id\":1.}", "invalid number at line 1 column 9"},
      {"{\"id\":1e}", "invalid number at line 1 column 9"},
      {"{\"id\":1e+", "EOF while parsing a value at line 1 column 9"},
      {"{\"id\":1e999}", "number out of range at line 1 column 11"},
      {"{\"id\":@}", "expected value at line 1 column 7"},
      {"[\"a\",\"b\"", "EOF while parsing a list at line 1 column 8"},
      {"[\"a\" \"b\"]", "expected `,` or `]` at line 1 column 6"},
      {"[\"a\",]", "trailing comma at line 1 column 6"},
      {"[\"a\",", "EOF while parsing a value at line 1 column 5"},
      // Line counting: a carriage return is an ordinary byte; multi-byte characters count per byte.
      {"{\n  \"id\": \"\xC3\xA9\",\n  \"x\" 1}", "expected `:` at line 3 column 7"},
      {"{\r\n\"id\":5}", "invalid type: integer `5`, expected a string at line 2 column 6"},
      {"{\r\"id\":5}", "invalid type: integer `5`, expected a string at line 1 column 8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(playlist_error(c.text), c.error) << "text: " << c.text;
  }
}

TEST(JsonReaderSyntax, TrailingCharactersAfterTheRecord) {
  // This text is 43 bytes long, so what is appended starts at column 44.
  const std::string deck = R"({"id":"d","name":"n","type":"cd","order":1})";
  EXPECT_EQ(deck_error(deck + " \t\r\n"), "");
  EXPECT_EQ(deck_error(deck + " x"), "trailing characters at line 1 column 45");
  EXPECT_EQ(deck_error(deck + "\n\n  {}"), "trailing characters at line 3 column 3");
  // A byte order mark is not whitespace at the end either.
  EXPECT_EQ(deck_error(deck + "\xEF\xBB\xBF"), "trailing characters at line 1 column 44");
}

TEST(JsonReaderSkipping, UnknownValuesAreCheckedButNotLimited) {
  // The head is 47 bytes long, so the value under the unknown key x starts at column 48.
  const std::string head = R"({"id":"d","name":"n","type":"cd","order":1,"x":)";
  // Deep nesting and repeated keys under an unknown key are accepted; so is the unknown key twice.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Skipping 100000 nested arrays must neither hit the nesting limit nor exhaust the stack.
  EXPECT_EQ(deck_error(head + deep + "}"), "");
  EXPECT_EQ(deck_error(head + R"({"a":1,"a":[true,false,null,-0.5e-3,"\uDC00"]},"x":2})"), "");
  // A skipped number is only checked for its form. Its exponent would be out of range if it were
  // converted.
  EXPECT_EQ(deck_error(head + "123456789012345678901234567890e99999}"), "");

  // Skipping words some errors differently: [1,] gives "expected value" at column 51, the bracket,
  // where reading a record or buffering says "trailing comma".
  const Case cases[] = {
      {"[1,]}", "expected value at line 1 column 51"},
      {"{\"a\":1,}}", "key must be a string at line 1 column 55"},
      {"[1 2]}", "expected `,` or `]` at line 1 column 51"},
      {"{\"a\" 1}}", "expected `:` at line 1 column 53"},
      {"{\"a\":1 \"b\"}}", "expected `,` or `}` at line 1 column 55"},
      {"[[[", "EOF while parsing a list at line 1 column 50"},
      {"\"\\q\"}", "invalid escape at line 1 column 50"},
      {"1.}", "invalid number at line 1 column 50"},
      {"1.", "invalid number at line 1 column 49"},
      {"nul}", "expected ident at line 1 column 51"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deck_error(head + c.text), c.error) << "value: " << c.text;
  }
}

TEST(JsonReaderNesting, LimitCountsRecordsListsAndEnumerations) {
  // A playlist (1) > tracks (2) > track (3) > playHistory (4) > play record (5): well inside.
  // Reading the deck list of a playlist nested in arrays is impossible, so drive the limit with
  // buffered content, which takes a level for every bracket.
  auto content_error = [](const std::string& text) {
    JsonReader r(text);
    Content c;
    // Both steps must succeed for an empty result; whichever fails leaves its error in the reader.
    if (content_from_json(r, c) && r.finish()) return std::string();
    return r.error().display();
  };
  // 127 open brackets is the deepest text accepted; the 128th fails as it is opened, hence column
  // 128 below.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(content_error(ok), "");
  std::string too_deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(content_error(too_deep), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Each round adds 5 bytes, so the 128th brace is at column 127 * 5 + 1 = 636. The objects are
  // left unclosed because the limit is met long before the end.
  for (int i = 0; i < 200; ++i) objects += "{\"a\":";
  EXPECT_EQ(content_error(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonReaderNumbers, KindsAndRanges) {
  // A number's text, the kind it must be sorted into, and how error messages show it.
  struct NumberCase {
    const char* text;
    JsonNumber::Kind kind;
    const char* described;
  };
  using K = JsonNumber::Kind;
  // Integers keep their exact kind up to the 64-bit limits: 18446744073709551615 is 2^64 - 1, and
  // one more turns into a floating value with lost digits. The same happens one below -2^63. A
  // fraction or exponent makes a number floating even when it is whole, so 1e2 shows as 100.0. -0
  // is floating because an integer could not keep the sign. Small and large values switch to
  // exponent form: 0.00001 is written out, 0.000001 becomes 1e-6.
  const NumberCase cases[] = {
      {"0", K::unsigned_integer, "integer `0`"},
      {"18446744073709551615", K::unsigned_integer, "integer `18446744073709551615`"},
      {"18446744073709551616", K::floating, "floating point `1.8446744073709552e+19`"},
      {"-1", K::signed_integer, "integer `-1`"},
      {"-9223372036854775808", K::signed_integer, "integer `-9223372036854775808`"},
      {"-9223372036854775809", K::floating, "floating point `-9.223372036854776e+18`"},
      {"-0", K::floating, "floating point `-0.0`"},
      {"2.0", K::floating, "floating point `2.0`"},
      {"1e2", K::floating, "floating point `100.0`"},
      {"1E16", K::floating, "floating point `1e+16`"},
      {"0.00001", K::floating, "floating point `0.00001`"},
      {"0.000001", K::floating, "floating point `1e-6`"},
      {"1e-400", K::floating, "floating point `0.0`"},
      {"-1e-400", K::floating, "floating point `-0.0`"},

      {"5e-324", K::floating, "floating point `5e-324`"},
      {"1.7976931348623157e308", K::floating, "floating point `1.7976931348623157e+308`"},
  };
  // 400 zeros after the point put the value below the smallest double, so it must come out as zero
  // without an error although no exponent is given.
  const std::string tiny = "0." + std::string(400, '0') + "1";
  {
    JsonReader r(tiny);
    JsonNumber n;
    ASSERT_TRUE(r.parse_number(n));
    EXPECT_EQ(n.describe(), "floating point `0.0`");
  }
  for (const auto& c : cases) {
    JsonReader r(c.text);
    JsonNumber n;
    ASSERT_TRUE(r.parse_number(n)) << c.text << ": " << r.error().display();
    EXPECT_EQ(n.kind, c.kind) << c.text;
    EXPECT_EQ(n.describe(), c.described) << c.text;
  }
  // Too large is an error while too small is zero. 1.8e308 lies just above the largest double,
  // about 1.7977e308.
  for (const char* text : {"1e309", "-1e309", "1.8e308"}) {
    JsonReader r(text);
    JsonNumber n;
    EXPECT_FALSE(r.parse_number(n)) << text;
    EXPECT_EQ(r.error().message, "number out of range") << text;
  }
}

TEST(JsonReaderStrings, EscapesResolve) {
  // In a raw literal the backslashes reach the reader untouched, so the reader resolves them and
  // not the C++ compiler.
  JsonReader r(R"("a\"b\\c\/d\b\f\n\r\t\u00e9\uD83D\uDE00 plain")");
  std::string s;
  ASSERT_TRUE(r.parse_string(s));
  EXPECT_EQ(s, "a\"b\\c/d\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80 plain");
}

TEST(JsonReaderErrors, DisplayWithoutPositionIsTheMessageAlone) {
  EXPECT_EQ((JsonError{"missing field `id`", 0, 0}.display()), "missing field `id`");
  EXPECT_EQ((JsonError{"missing field `id`", 3, 1}.display()), "missing field `id` at line 3 column 1");
}

// A text met where another value belongs is quoted in the message with its controls escaped,
// byte by byte: multi-byte characters, the C1 controls among them, stand as they are.
TEST(JsonReaderErrors, StringsMetAreQuotedWithTheirControlsEscaped) {
  // The text is a std::string because one case ends in a zero byte. Its length, 8, is passed
  // explicitly, as a plain literal would stop at that byte.
  const struct {
    std::string text;
    const char* shown;
  } cases[] = {
      {"plain", R"(string "plain")"},
      {"", R"(string "")"},
      {"a\"b\\c", R"(string "a\"b\\c")"},
      {std::string("t\tr\rn\nz\0", 8), R"(string "t\tr\rn\nz\0")"},
      {"\x01\x1f\x7f\x08\x0c", R"(string "\u{1}\u{1f}\u{7f}\u{8}\u{c}")"},
      {" ~/", R"(string " ~/")"},
      {"\xC3\xA9\xC2\x85", "string \"\xC3\xA9\xC2\x85\""},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_string(c.text), c.shown) << c.shown;
  EXPECT_EQ(deck_error(R"("\u0001\t")"), R"(invalid type: string "\u{1}\t", expected struct Deck at line 1 column 10)");
}

}  // namespace
}  // namespace tarvelo

namespace tarvelo {
namespace {

// Buffers the whole text as Content without any record, so only syntax, range and nesting errors
// can occur.
std::string content_error(std::string_view text) {
  JsonReader r(text);
  Content c;
  if (content_from_json(r, c) && r.finish()) return std::string();
  return r.error().display();
}

TEST(BufferedContent, KeepsOrderAndRepeatsAndChecksWhatSkippingDoesNot) {
  JsonReader r(R"({"b":1,"a":[-2,2.5,"x\u00e9"],"b":null,"c":{"t":true}})");
  Content c;
  ASSERT_TRUE(content_from_json(r, c));
  ASSERT_EQ(c.kind, Content::Kind::object);
  // Four members and not three: the repeated b is kept in its place, which lets a record reader
  // report duplicates later.
  ASSERT_EQ(c.members.size(), 4u);
  EXPECT_EQ(c.members[0].key, "b");
  EXPECT_EQ(c.members[1].key, "a");
  EXPECT_EQ(c.members[2].key, "b");
  EXPECT_EQ(c.members[2].value.kind, Content::Kind::null);
  // A reference into c, so c has to stay alive and unchanged while the items are checked.
  const auto& a = c.members[1].value.items;
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].kind, Content::Kind::signed_integer);
  EXPECT_EQ(a[1].describe(), "floating point `2.5`");
  EXPECT_EQ(a[2].s, "x\xC3\xA9");

  // Values that an unknown key's skipping lets through fail when buffered.
  EXPECT_EQ(content_error(R"({"x":"\uDC00"})"), "lone leading surrogate in hex escape at line 1 column 12");
  // Buffering converts the number, so its range matters here, unlike under a skipped key.
  EXPECT_EQ(content_error(R"({"x":1e400})"), "number out of range at line 1 column 10");
  // Column 9 is the closing bracket after the comma.
  EXPECT_EQ(content_error(R"({"x":[1,]})"), "trailing comma at line 1 column 9");
  EXPECT_EQ(content_error(R"({"x":1,})"), "trailing comma at line 1 column 8");
}

}  // namespace
}  // namespace tarvelo
