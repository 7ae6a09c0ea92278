/*
 * Pins down how a Deck reads from text, from a value tree and from buffered content, and how it is
 * written back. The three reading paths share one field table but differ in their error texts: the
 * text path adds a line and column, and the paths word a wrong array length differently. Expected
 * messages are compared whole, so any change of wording or position in the JSON layer shows up
 * here.
 */
#include "models/deck.h"

#include <gtest/gtest.h>

#include "models/record_test_support.h"

namespace tarvelo {
namespace {

using namespace tarvelo::testing;

TEST(Deck, ReadsAndWritesBackExactly) {
  // Keys stand in table order with no spaces, so the compact output must equal the input byte for
  // byte.
  const char* text = R"({"id":"deck-1","name":"Vinyl 1","type":"vinyl","order":1})";
  Deck deck = read_text_ok<DeckKind>(text);
  EXPECT_EQ(deck, (Deck{"deck-1", "Vinyl 1", DeckType::vinyl, 1}));
  EXPECT_EQ(compact<DeckKind>(deck), text);
  EXPECT_EQ(read_value_ok<DeckKind>(text), deck);

  // Keys in another order and an unknown key are accepted. Output follows the field table, not the
  // input, and color is dropped.
  Deck reordered = read_text_ok<DeckKind>(R"({"order":2,"color":"red","type":"cd","name":"B","id":"b"})");
  EXPECT_EQ(compact<DeckKind>(reordered), R"({"id":"b","name":"B","type":"cd","order":2})");
  EXPECT_EQ(pretty<DeckKind>(reordered),
            "{\n  \"id\": \"b\",\n  \"name\": \"B\",\n  \"type\": \"cd\",\n  \"order\": 2\n}");
}

TEST(Deck, ArrayForm) {
  EXPECT_EQ(read_text_ok<DeckKind>(R"(["deck-2","Vinyl 2","vinyl",2])"),
            (Deck{"deck-2", "Vinyl 2", DeckType::vinyl, 2}));
  EXPECT_EQ(read_value_ok<DeckKind>(R"(["deck-2","Vinyl 2","vinyl",2])").order, 2u);
  // Column 28 is the closing bracket, where the reader learns that the fourth element is not
  // coming.
  EXPECT_EQ(text_error<DeckKind>(R"(["deck-2","Vinyl 2","vinyl"])"),
            "invalid length 3, expected struct Deck with 4 elements at line 1 column 28");
  EXPECT_EQ(value_error<DeckKind>(R"(["deck-2","Vinyl 2","vinyl"])"),
            "invalid length 3, expected struct Deck with 4 elements");
  // The text reader stops after the fourth element and then wants the closing bracket, so a fifth
  // value is reported as trailing characters at its own column, 17, and not as a wrong length.
  EXPECT_EQ(text_error<DeckKind>(R"(["d","n","cd",2,5])"), "trailing characters at line 1 column 17");
  EXPECT_EQ(text_error<DeckKind>(R"(["d","n","cd",2,])"), "trailing comma at line 1 column 17");
  // With nothing after the comma the complaint is about the comma itself, at column 16. Only a
  // comma followed directly by the bracket counts as a trailing comma.
  EXPECT_EQ(text_error<DeckKind>(R"(["d","n","cd",2,)"), "trailing characters at line 1 column 16");
  EXPECT_EQ(text_error<DeckKind>(R"(["d","n","cd",2 x])"), "trailing characters at line 1 column 17");
  EXPECT_EQ(text_error<DeckKind>(R"(["d","n","cd",2)"), "EOF while parsing a list at line 1 column 15");
  // The value tree and buffered content know the full length, so both report 5, each in its own
  // words.
  EXPECT_EQ(value_error<DeckKind>(R"(["d","n","cd",2,5])"), "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(content_error<DeckKind>(R"(["d","n","cd",2,5])"), "invalid length 5, expected 4 elements in sequence");
  // An error inside the first four elements comes before the length.
  EXPECT_EQ(value_error<DeckKind>(R"(["d","n","cd",-2,5])"), "invalid value: integer `-2`, expected u32");
}

TEST(Deck, FieldErrorsOnEachPath) {
  // One input with the message each path must give. The value tree has no positions, so its text
  // carries none.
  struct Case {
    const char* text;
    const char* from_text;
    const char* from_value;
  };
  // In these rows the value of type starts at column 29. A scalar that was consumed is reported at
  // its last byte: "Vinyl" fills columns 29 to 35, hence 35. A bracket only looked at is not
  // counted yet: in {"cd":{}} the inner brace is column 35 but the error says 34. Missing fields
  // are found at the closing brace, and the first one in table order is named, so with type and
  // order both absent the message names type. 4294967296 is 2^32, one past the largest u32.
  const Case cases[] = {
      {R"({"id":"d","name":"n","type":"Vinyl","order":1})",
       "unknown variant `Vinyl`, expected one of `vinyl`, `cd`, `controller`, `software` at line 1 column 35",
       "unknown variant `Vinyl`, expected one of `vinyl`, `cd`, `controller`, `software`"},
      {R"({"id":"d","name":"n","type":"other","order":1})",
       "unknown variant `other`, expected one of `vinyl`, `cd`, `controller`, `software` at line 1 column 35",
       "unknown variant `other`, expected one of `vinyl`, `cd`, `controller`, `software`"},
      {R"({"id":"d","name":"n","type":{"software":1},"order":1})",
       "invalid type: integer `1`, expected unit at line 1 column 41", "invalid type: integer `1`, expected unit"},
      {R"({"id":"d","name":"n","type":{"software":null,"cd":null},"order":1})", "expected value at line 1 column 44",
       "invalid value: map, expected map with a single key"},
      {R"({"id":"d","name":"n","type":{},"order":1})", "expected value at line 1 column 30",
       "invalid value: map, expected map with a single key"},
      {R"({"id":"d","name":"n","type":3,"order":1})", "expected value at line 1 column 29",
       "invalid type: integer `3`, expected string or map"},
      {R"({"id":"d","name":"n","type":null,"order":1})", "expected value at line 1 column 29",
       "invalid type: null, expected string or map"},
      {R"({"id":"d","name":"n","type":["cd"],"order":1})", "expected value at line 1 column 29",
       "invalid type: sequence, expected string or map"},
      {R"({"id":"d","name":"n","type":{"cd":{}},"order":1})", "invalid type: map, expected unit at line 1 column 34",
       "invalid type: map, expected unit"},
      {R"({"id":"d","name":"n","order":1})", "missing field `type` at line 1 column 31", "missing field `type`"},
      {R"({"id":"d","name":"n"})", "missing field `type` at line 1 column 21", "missing field `type`"},
      {R"({"id":"d","name":"n","type":"cd","order":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 51",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"d","name":"n","type":"cd","order":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 43", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"d","name":"n","type":"cd","order":1.5})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 44",
       "invalid type: floating point `1.5`, expected u32"},
      {"5", "invalid type: integer `5`, expected struct Deck at line 1 column 1",
       "invalid type: integer `5`, expected struct Deck"},
      {"true", "invalid type: boolean `true`, expected struct Deck at line 1 column 4",
       "invalid type: boolean `true`, expected struct Deck"},
      {"null", "invalid type: null, expected struct Deck at line 1 column 4",
       "invalid type: null, expected struct Deck"},
      {R"("d")", "invalid type: string \"d\", expected struct Deck at line 1 column 3",
       "invalid type: string \"d\", expected struct Deck"},
  };
  // Both paths start from the same text, which is also printed on failure to tell which row broke.
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<DeckKind>(c.text), c.from_text) << c.text;
    EXPECT_EQ(value_error<DeckKind>(c.text), c.from_value) << c.text;
  }
}

TEST(Deck, KindForms) {
  EXPECT_EQ(read_text_ok<DeckKind>(R"({"id":"d","name":"n","type": { "software" : null } ,"order":1})").type,
            DeckType::software);
  // A kind may also be an object with one key, the name, and null as its value.
  EXPECT_EQ(read_value_ok<DeckKind>(R"({"id":"d","name":"n","type":{"software":null},"order":1})").type,
            DeckType::software);
  // The object form is not kept: it is written back as the plain name.
  EXPECT_EQ(compact<DeckKind>(read_text_ok<DeckKind>(R"({"id":"d","name":"n","type":{"software":null},"order":1})")),
            R"({"id":"d","name":"n","type":"software","order":1})");
  // Buffered content also takes an empty object in place of the null.
  EXPECT_EQ(content_error<DeckKind>(R"({"id":"d","name":"n","type":{"cd":{}},"order":1})"), "");
  // The name inside the object form is still checked against the list; the empty object only
  // stands in for the null.
  EXPECT_EQ(content_error<DeckKind>(R"({"id":"d","name":"n","type":{"Vinyl":{}},"order":1})"),
            "unknown variant `Vinyl`, expected one of `vinyl`, `cd`, `controller`, `software`");
  EXPECT_EQ(content_error<DeckKind>(R"({"id":"d","name":"n","type":{"cd":1},"order":1})"),
            "invalid type: integer `1`, expected unit");
  // Buffered content keeps repeated keys, so the second id is still there to be refused when the
  // record is built.
  EXPECT_EQ(content_error<DeckKind>(R"({"id":"d","id":"e","name":"n","type":"cd","order":1})"), "duplicate field `id`");

  // Names match exactly: another case, a leading space or an empty text fails, and the message
  // quotes the name unchanged.
  for (const char* name : {"Vinyl", " vinyl", "", "VINYL"}) {
    auto r = DeckTypeKind::from_name(name);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message,
              std::string("unknown variant `") + name + "`, expected one of `vinyl`, `cd`, `controller`, `software`");
  }
  EXPECT_EQ(DeckTypeKind::from_name("controller"), DeckType::controller);
}

TEST(Deck, WritesTheTypeByNameAndLists) {
  // The writer appends to this string, so it must outlive the writer. Each key call has to be
  // followed by its value.
  std::string out;
  CompactWriter w(out);
  w.begin_object();
  w.key("type");
  DeckTypeKind::write(w, DeckType::vinyl);
  w.key("other");
  DeckTypeKind::write(w, DeckType::cd);
  w.end_object();
  EXPECT_EQ(out, R"({"type":"vinyl","other":"cd"})");

  EXPECT_TRUE(read_text_ok<DeckListKind>("[]").empty());
  EXPECT_EQ(compact<DeckListKind>({}), "[]");
  // An empty list stays on one line even in pretty form.
  EXPECT_EQ(pretty<DeckListKind>({}), "[]");
  // One bad element fails the whole list with its own error.
  EXPECT_EQ(value_error<DeckListKind>(R"([{"id":"a","name":"n","type":"cd","order":1},5])"),
            "invalid type: integer `5`, expected struct Deck");
}

}  // namespace
}  // namespace tarvelo
