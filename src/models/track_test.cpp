/*
 * Pins the JSON form of tracks and plays byte for byte: what the writers put out, what the readers
 * accept and the exact error texts. Most inputs go down two paths, straight from text and through
 * a parsed tree, because the two word the same fault alike but differ in position, in the order
 * members are met and in a few array errors. The front half covers tracks, then the range of
 * `order`, then single plays and the indented layout.
 */
#include "models/track.h"

#include <gtest/gtest.h>

#include "models/record_test_support.h"

namespace tarvelo {
namespace {

using namespace tarvelo::testing;

// A track with its three optional fields absent. Its keys stand in the writer's order without
// spaces, because the tests compare it with compact output as well as read it.
constexpr const char* plain_track =
    R"({"id":"t1","title":"Song","artist":"Band","deckId":"deck-1","order":1,"isPlaying":false,"playHistory":[]})";

// One track is changed step by step: no optional fields, then two of them with an open play, then
// the same play ended. `imageBase64` stays unset throughout, so its key must not turn up between
// `imageUrl` and `trackUrl`, not even as null.
TEST(Track, WriterSamples) {
  Track t{"t1", "Song", "Band", std::nullopt, std::nullopt, std::nullopt, "deck-1", 1, false, {}};
  EXPECT_EQ(compact<TrackKind>(t), plain_track);
  t.imageUrl = "img-1";
  t.trackUrl = "link-1";
  t.order = 2;
  t.isPlaying = true;
  t.playHistory = {{"s1", std::nullopt}};
  EXPECT_EQ(compact<TrackKind>(t),
            R"({"id":"t1","title":"Song","artist":"Band","imageUrl":"img-1","trackUrl":"link-1","deckId":"deck-1",)"
            R"("order":2,"isPlaying":true,"playHistory":[{"startedAt":"s1"}]})");
  t.isPlaying = false;
  t.playHistory[0].endedAt = "e1";
  EXPECT_EQ(compact<TrackKind>(t),
            R"({"id":"t1","title":"Song","artist":"Band","imageUrl":"img-1","trackUrl":"link-1","deckId":"deck-1",)"
            R"("order":2,"isPlaying":false,"playHistory":[{"startedAt":"s1","endedAt":"e1"}]})");
}

// Absent and null both read as an empty optional, so a text with nulls comes back without those
// keys when written again. An empty string is a value of its own and survives the round trip.
TEST(Track, OptionalFieldsAbsentNullOrEmpty) {
  EXPECT_EQ(compact<TrackKind>(read_text_ok<TrackKind>(plain_track)), plain_track);
  const char* with_nulls =
      R"({"id":"t1","title":"Song","artist":"Band","imageUrl":null,"imageBase64":null,"trackUrl":null,)"
      R"("deckId":"deck-1","order":1,"isPlaying":false,"playHistory":[]})";
  EXPECT_EQ(read_text_ok<TrackKind>(with_nulls), read_text_ok<TrackKind>(plain_track));
  EXPECT_EQ(read_value_ok<TrackKind>(with_nulls), read_text_ok<TrackKind>(plain_track));
  EXPECT_EQ(compact<TrackKind>(read_text_ok<TrackKind>(with_nulls)), plain_track);

  // The keys come in reverse here: the reader takes them in any order, while the writer below puts
  // them back into table order. The two absent optionals stay out of the output, the empty
  // `imageUrl` stays in.
  Track empty_url = read_text_ok<TrackKind>(
      R"({"playHistory":[],"isPlaying":true,"order":3,"deckId":"d","imageUrl":"","artist":"","title":"","id":"x"})");
  ASSERT_TRUE(empty_url.imageUrl.has_value());
  EXPECT_EQ(
      compact<TrackKind>(empty_url),
      R"({"id":"x","title":"","artist":"","imageUrl":"","deckId":"d","order":3,"isPlaying":true,"playHistory":[]})");
}

TEST(Track, ErrorsOnTextAndValuePaths) {
  struct Case {
    const char* text;
    const char* from_text;  // the display text over JSON text
    const char* from_value;
  };
  // Columns count from 1 and name the last character taken. A missing field is noticed at the
  // closing brace, so `{}` fails at column 2. A scalar of the wrong type is taken first: the null
  // for `isPlaying` ends at column 74. An object in place of a list is refused before its brace,
  // at column 89, which is the colon. An eleventh element shows differently on the two paths: text
  // stops where it begins, a tree already knows the length. The unknown key `deck_id` is passed
  // over, which leaves `deckId` missing.
  const Case cases[] = {
      {"{}", "missing field `id` at line 1 column 2", "missing field `id`"},
      {R"({"id":"t1","title":"A","artist":"B","deckId":"deck-1","order":1,"isPlaying":false})",
       "missing field `playHistory` at line 1 column 82", "missing field `playHistory`"},
      {R"({"id":"t1","artist":"B","playHistory":[],"isPlaying":false})", "missing field `title` at line 1 column 59",
       "missing field `title`"},
      {R"({"id":"t","title":"A","artist":"B","deckId":"d","playHistory":[]})",
       "missing field `order` at line 1 column 65", "missing field `order`"},
      {R"({"id":"t","title":"A","artist":"B","deckId":"d","order":1,"isPlaying":null,"playHistory":[]})",
       "invalid type: null, expected a boolean at line 1 column 74", "invalid type: null, expected a boolean"},
      {R"({"id":"t","title":"A","artist":"B","deckId":"d","order":1,"isPlaying":1,"playHistory":[]})",
       "invalid type: integer `1`, expected a boolean at line 1 column 71",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"id":"t","title":"A","artist":"B","deckId":"d","order":1,"isPlaying":"true","playHistory":[]})",
       "invalid type: string \"true\", expected a boolean at line 1 column 76",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"id":"t","title":"A","artist":"B","deckId":"d","order":1,"isPlaying":true,"playHistory":null})",
       "invalid type: null, expected a sequence at line 1 column 93", "invalid type: null, expected a sequence"},
      {R"({"id":"t","title":"A","artist":"B","deckId":"d","order":1,"isPlaying":true,"playHistory":{}})",
       "invalid type: map, expected a sequence at line 1 column 89", "invalid type: map, expected a sequence"},
      {R"({"id":"t","title":"A","artist":"B","deckId":"d","order":"1","isPlaying":true,"playHistory":[]})",
       "invalid type: string \"1\", expected u32 at line 1 column 59", "invalid type: string \"1\", expected u32"},
      {R"({"id":"t","title":"A","artist":"B","deckId":null,"order":1,"isPlaying":true,"playHistory":[]})",
       "invalid type: null, expected a string at line 1 column 48", "invalid type: null, expected a string"},
      {R"({"id":"t","title":"A","artist":"B","deck_id":"d","order":1,"isPlaying":true,"playHistory":[]})",
       "missing field `deckId` at line 1 column 93", "missing field `deckId`"},
      // Members met in text order on the text path, in key order on the value path.
      {R"({"title":1,"artist":2,"id":"t","deckId":"d","order":1,"isPlaying":true,"playHistory":[]})",
       "invalid type: integer `1`, expected a string at line 1 column 10",
       "invalid type: integer `2`, expected a string"},
      {R"({"id":"t","title":"A","artist":"B","deckId":"d","order":1,"isPlaying":true,"playHistory":[{"startedAt":"s1"},5]})",
       "invalid type: integer `5`, expected struct PlayRecord at line 1 column 110",
       "invalid type: integer `5`, expected struct PlayRecord"},
      {R"(["t1","A","B",null,null,null,"deck-1",1,false])",
       "invalid length 9, expected struct Track with 10 elements at line 1 column 46",
       "invalid length 9, expected struct Track with 10 elements"},
      {"[]", "invalid length 0, expected struct Track with 10 elements at line 1 column 2",
       "invalid length 0, expected struct Track with 10 elements"},
      {R"(["t1","A","B",null,null,null,"deck-1",1,false,[],"x"])", "trailing characters at line 1 column 50",
       "invalid length 11, expected fewer elements in array"},
  };
  // Each text goes through both readers; the input is added to a failure, since the row number
  // alone would not show.
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<TrackKind>(c.text), c.from_text) << c.text;
    EXPECT_EQ(value_error<TrackKind>(c.text), c.from_value) << c.text;
  }
  // A null counts as a first value, so the second `imageUrl` is a duplicate. The error comes at
  // the end of the repeated key, column 36, before its value is read. This is tried on text alone
  // because a tree's object holds a key once.
  EXPECT_EQ(
      text_error<TrackKind>(
          R"({"id":"t","imageUrl":null,"imageUrl":"img-1","title":"A","artist":"B","deckId":"d","order":1,"isPlaying":true,"playHistory":[]})"),
      "duplicate field `imageUrl` at line 1 column 36");
  // The array form needs all ten positions: the absent optionals are spelled out as null, and the
  // result equals the track read from the object form.
  EXPECT_EQ(read_text_ok<TrackKind>(R"(["t1","Song","Band",null,null,null,"deck-1",1,false,[]])"),
            read_text_ok<TrackKind>(plain_track));
}

TEST(Track, OrderRange) {
  // Puts the digits into the text unquoted, so that forms such as `-0` or `1e2` reach the number
  // parser exactly as written.
  auto with_order = [](const char* order) {
    return std::string(R"({"id":"t","title":"A","artist":"B","deckId":"d","order":)") + order +
           R"(,"isPlaying":true,"playHistory":[]})";
  };
  // Both ends of the range are accepted: 0 and 4294967295, which is 2^32 - 1.
  EXPECT_EQ(read_text_ok<TrackKind>(with_order("0")).order, 0u);
  EXPECT_EQ(read_text_ok<TrackKind>(with_order("4294967295")).order, 4294967295u);
  // The wording tells two refusals apart. An integer outside the range is an invalid value, as
  // with 4294967296, one past the largest. A number held as floating point is an invalid type even
  // when it is whole: `2.0` and `1e2` are refused, and so is 18446744073709551616, which is 2^64
  // and no longer fits a 64-bit integer.
  const std::pair<const char*, const char*> refused[] = {
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"1.5", "invalid type: floating point `1.5`, expected u32"},
      {"-0", "invalid type: floating point `-0.0`, expected u32"},
      {"2.0", "invalid type: floating point `2.0`, expected u32"},
      {"1e2", "invalid type: floating point `100.0`, expected u32"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e+19`, expected u32"},
  };
  for (const auto& [order, message] : refused) {
    // The command layer's tree holds -0 as the integer 0, so only the text path sees that one.
    if (std::string(order) != "-0") {
      EXPECT_EQ(value_error<TrackKind>(with_order(order)), message) << order;
    }
    auto text = read_whole_text<TrackKind>(with_order(order));
    // Leaves the test here on a wrong success, because `error()` may not be asked of a result that
    // holds a value.
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message, message) << order;
    // The text before the number is 56 characters long, so the error stands on the number's last
    // digit: column 66 for the ten digits of 4294967296.
    EXPECT_EQ(text.error().column, 56 + std::string(order).size()) << order;
  }
}

// A play follows the same rules as a track: a null `endedAt` is dropped on writing, and the array
// form needs both positions. `["s1"]` is therefore refused for its length although the second
// field is optional, while `["s1",null]` is an open play.
TEST(PlayRecord, Forms) {
  EXPECT_EQ(compact<PlayRecordKind>(read_text_ok<PlayRecordKind>(R"({"startedAt":"s1","endedAt":null})")),
            R"({"startedAt":"s1"})");
  EXPECT_EQ(read_text_ok<PlayRecordKind>(R"(["s1",null])"), (PlayRecord{"s1", std::nullopt}));
  struct Case {
    const char* text;
    const char* from_text;
    const char* from_value;
  };
  const Case cases[] = {
      {R"({"endedAt":"e1"})", "missing field `startedAt` at line 1 column 16", "missing field `startedAt`"},
      {R"({"startedAt":null})", "invalid type: null, expected a string at line 1 column 17",
       "invalid type: null, expected a string"},
      {R"(["s1"])", "invalid length 1, expected struct PlayRecord with 2 elements at line 1 column 6",
       "invalid length 1, expected struct PlayRecord with 2 elements"},
      {R"(["s1","e1","x"])", "trailing characters at line 1 column 12",
       "invalid length 3, expected fewer elements in array"},
      // The value path meets endedAt first.
      {R"({"startedAt":1,"endedAt":2})", "invalid type: integer `1`, expected a string at line 1 column 14",
       "invalid type: integer `2`, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<PlayRecordKind>(c.text), c.from_text) << c.text;
    EXPECT_EQ(value_error<PlayRecordKind>(c.text), c.from_value) << c.text;
  }
}

// Each level adds two spaces, so the keys of a play stand six deep. The second play has no
// `endedAt`, and the line is left out together with the comma before it.
TEST(Track, PrettyLayoutNestsPlayHistory) {
  Track t{"t1",         "Song",   "Band", std::nullopt, std::nullopt,
          std::nullopt, "deck-1", 1,      false,        {{"s1", "e1"}, {"s2", std::nullopt}}};
  EXPECT_EQ(pretty<TrackKind>(t),
            "{\n"
            "  \"id\": \"t1\",\n"
            "  \"title\": \"Song\",\n"
            "  \"artist\": \"Band\",\n"
            "  \"deckId\": \"deck-1\",\n"
            "  \"order\": 1,\n"
            "  \"isPlaying\": false,\n"
            "  \"playHistory\": [\n"
            "    {\n"
            "      \"startedAt\": \"s1\",\n"
            "      \"endedAt\": \"e1\"\n"
            "    },\n"
            "    {\n"
            "      \"startedAt\": \"s2\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

}  // namespace
}  // namespace tarvelo
