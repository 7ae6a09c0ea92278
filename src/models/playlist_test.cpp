/*
 * Pins the JSON form of Playlist and AutosaveData: exact bytes written, round trips, and the
 * wording and position of read errors. Most playlist cases go through both the text reader and the
 * value tree, because the two report some mistakes differently. The expected columns are counted
 * from the literal texts, so editing an input means counting again.
 */
#include "models/playlist.h"

#include <gtest/gtest.h>

#include "models/autosave.h"
#include "models/record_test_support.h"
#include "models/testing/sample_playlist.h"
#include "json/json_value.h"

namespace tarvelo {
namespace {

using namespace tarvelo::testing;

// Gives "" for a successful read, so one EXPECT_EQ covers both outcomes and a failure prints the
// actual error.
std::string playlist_error(std::string_view text) {
  auto r = playlist_from_json(text);
  return r ? std::string() : r.error().display();
}

// Same contract on the value path. A tree keeps no text positions, so these errors lack the "at
// line ... column ..." ending.
std::string playlist_value_error(std::string_view text) {
  auto r = read_value<PlaylistKind>(parse_value_tree(text));
  return r ? std::string() : r.error().display();
}

// The shared sample with what is hardest to write and read back: escapes, a control character
// and UTF-8 in a text, empty texts, a picture kept in the record, and the extreme times.
Playlist awkward_set() {
  // The sample must hold at least two tracks, since index 1 is changed below.
  Playlist p = sample_playlist();
  // A hex escape in C++ takes every hex digit that follows it, so the slash also serves to end
  // \x01. The last two bytes are one UTF-8 character.
  p.name = "Friday \"late\"\tset\x01/\xC3\xA9";
  p.tracks[1].title.clear();
  p.tracks[1].artist.clear();
  p.tracks[1].imageBase64 = "data:image/png;base64,AA==";
  p.recordingStartTime = -5;
  p.recordingEndTime = INT64_MAX;
  return p;
}

// Optional members that are not set leave no key at all, while the required track list is written
// even when empty.
TEST(Playlist, CompactFormOfTheRequiredFields) {
  Playlist p;
  p.id = "p1";
  p.name = "Friday";
  p.createdAt = "2025-01-01T20:00:00.000Z";
  p.updatedAt = "2025-01-01T21:00:00.000Z";
  EXPECT_EQ(
      playlist_to_json(p),
      R"({"id":"p1","name":"Friday","createdAt":"2025-01-01T20:00:00.000Z","updatedAt":"2025-01-01T21:00:00.000Z","tracks":[]})");
}

TEST(Playlist, RoundTripsInBothFormsAndOnBothPaths) {
  const Playlist p = awkward_set();
  const std::string compact_text = playlist_to_json(p);
  std::string pretty_text;
  PrettyWriter w(pretty_text);
  write_playlist_pretty(w, p);

  // Each form is read back and written in both forms, so neither layout may lose or alter a value:
  // the pretty text must lead to the same compact text, and the other way round.
  for (const std::string& text : {compact_text, pretty_text}) {
    auto read = playlist_from_json(text);
    ASSERT_TRUE(read.has_value()) << read.error().display();
    EXPECT_EQ(*read, p);
    EXPECT_EQ(playlist_to_json(*read), compact_text);
    std::string again;
    PrettyWriter w2(again);
    write_playlist_pretty(w2, *read);
    EXPECT_EQ(again, pretty_text);
    // The value path has to give the same record as the text path, extreme times included.
    auto from_value = read_value<PlaylistKind>(parse_value_tree(text));
    ASSERT_TRUE(from_value.has_value()) << from_value.error().display();
    EXPECT_EQ(*from_value, p);
  }
  EXPECT_NE(compact_text.find(R"("name":"Friday \"late\"\tset\u0001/)"), std::string::npos);
  // The pretty form ends at the brace; a final newline is left to the caller.
  EXPECT_EQ(pretty_text.back(), '}');
}

TEST(Playlist, PrettyLayout) {
  Playlist p;
  p.id = "p";
  p.name = "n";
  p.createdAt = "c";
  p.updatedAt = "u";
  // Present but empty, which differs from absent: it is written as [] where std::nullopt would
  // drop the key. It is set before the tracks here yet comes after them in the output, because the
  // field table decides the order.
  p.decks = std::vector<Deck>{};
  // The three empty optionals sit between artist and deckId and leave no trace in the expected
  // text.
  p.tracks = {Track{"t", "a", "b", std::nullopt, std::nullopt, std::nullopt, "d", 1, false, {}}};
  std::string out;
  PrettyWriter w(out);
  write_playlist_pretty(w, p);
  EXPECT_EQ(out,
            "{\n"
            "  \"id\": \"p\",\n"
            "  \"name\": \"n\",\n"
            "  \"createdAt\": \"c\",\n"
            "  \"updatedAt\": \"u\",\n"
            "  \"tracks\": [\n"
            "    {\n"
            "      \"id\": \"t\",\n"
            "      \"title\": \"a\",\n"
            "      \"artist\": \"b\",\n"
            "      \"deckId\": \"d\",\n"
            "      \"order\": 1,\n"
            "      \"isPlaying\": false,\n"
            "      \"playHistory\": []\n"
            "    }\n"
            "  ],\n"
            "  \"decks\": []\n"
            "}");
  EXPECT_NE(playlist_to_json(p).find(R"("decks":[])"), std::string::npos);
}

TEST(Playlist, OptionalMembers) {
  // Left without its closing brace so that each case can add members before closing it.
  const std::string head = R"({"id":"a","name":"b","createdAt":"c","updatedAt":"d","tracks":[])";
  const std::string bare = playlist_to_json(*playlist_from_json(head + "}"));
  // An explicit null reads as absent and is not written back, so each case must shrink to the bare
  // text. The last one also shows that an unknown key is skipped together with its nested value.
  for (const char* extra : {R"(,"recordingStartTime":null)", R"(,"decks":null)", R"(,"version":null)",
                            R"(,"recordingEndTime":null,"unknown":{"x":[1]})"}) {
    auto p = playlist_from_json(head + extra + "}");
    ASSERT_TRUE(p.has_value()) << extra;
    EXPECT_EQ(playlist_to_json(*p), bare) << extra;
  }
  EXPECT_EQ(playlist_from_json(head + R"(,"recordingStartTime":-5})")->recordingStartTime, -5);
  // The smallest i64 has no positive counterpart in the type, so a reader that parsed the digits
  // first and negated afterwards would fail here.
  EXPECT_EQ(playlist_from_json(head + R"(,"recordingStartTime":-9223372036854775808})")->recordingStartTime, INT64_MIN);
}

TEST(Playlist, Errors) {
  struct Case {
    const char* text;
    const char* from_text;
    const char* from_value;  // nullptr: the tree cannot hold it
  };
  // Missing fields are reported in table order once the record has ended, so {} names id at column
  // 2, the closing brace. A duplicate key is reported just before its colon: column 14 when the
  // colon follows directly, 19 when two spaces come between. Keys are case-sensitive, so "ID"
  // counts as unknown and id is still missing. With ten array elements the text reader stops at
  // the extra one, column 41, while the tree knows the whole length. In the last row the text
  // reader meets id first, but the tree's keys are sorted, so createdAt fails first.
  const Case cases[] = {
      {"{}", "missing field `id` at line 1 column 2", "missing field `id`"},
      {"null", "invalid type: null, expected struct Playlist at line 1 column 4",
       "invalid type: null, expected struct Playlist"},
      {R"("abc")", "invalid type: string \"abc\", expected struct Playlist at line 1 column 5",
       "invalid type: string \"abc\", expected struct Playlist"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14", nullptr},
      {R"({"id" : "a", "id"  : "b"})", "duplicate field `id` at line 1 column 19", nullptr},
      {R"({"id": 5})", "invalid type: integer `5`, expected a string at line 1 column 8",
       "invalid type: integer `5`, expected a string"},
      {R"(["a","b"])", "invalid length 2, expected struct Playlist with 9 elements at line 1 column 9",
       "invalid length 2, expected struct Playlist with 9 elements"},
      {R"({"id":"a","name":"b"})", "missing field `createdAt` at line 1 column 21", "missing field `createdAt`"},
      {R"({"id":"a","name":"b","createdAt":"c","updatedAt":"d"})", "missing field `tracks` at line 1 column 53",
       "missing field `tracks`"},
      {R"({"id":"a","name":"b","createdAt":"c","updatedAt":"d","tracks":null})",
       "invalid type: null, expected a sequence at line 1 column 66", "invalid type: null, expected a sequence"},
      {R"(["a","b",null,"c","d",[],null,null])",
       "invalid length 8, expected struct Playlist with 9 elements at line 1 column 35",
       "invalid length 8, expected struct Playlist with 9 elements"},
      {R"(["a","b",null,"c","d",[],null,null,null,1])", "trailing characters at line 1 column 41",
       "invalid length 10, expected fewer elements in array"},
      {R"({"id":"a","name":"b","createdAt":"c","updatedAt":"d","tracks":[],"recordingStartTime":"5"})",
       "invalid type: string \"5\", expected i64 at line 1 column 89", "invalid type: string \"5\", expected i64"},
      {R"({"id":"a","name":"b","createdAt":"c","updatedAt":"d","tracks":[],"recordingEndTime":1.5})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 87",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"id":"a","name":"b","createdAt":"c","updatedAt":"d","tracks":[],"recordingEndTime":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 103",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"ID":"a","Name":"b","createdAt":"c","updatedAt":"d","tracks":[]})", "missing field `id` at line 1 column 65",
       "missing field `id`"},
      {R"({"id":1,"name":2,"createdAt":"c","updatedAt":"d","tracks":[]})",
       "invalid type: integer `1`, expected a string at line 1 column 7",
       "invalid type: integer `1`, expected a string"},
      {R"({"id":1,"createdAt":2,"name":"b","updatedAt":"d","tracks":[]})",
       "invalid type: integer `1`, expected a string at line 1 column 7",
       "invalid type: integer `2`, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(playlist_error(c.text), c.from_text) << c.text;
    if (c.from_value) {
      EXPECT_EQ(playlist_value_error(c.text), c.from_value) << c.text;
    }
  }
  // The array form needs all nine places filled, with null standing for each absent optional.
  EXPECT_EQ(*playlist_from_json(R"(["a","b",null,"c","d",[],null,null,null])"),
            (Playlist{"a", "b", std::nullopt, "c", "d", {}, std::nullopt, std::nullopt, std::nullopt}));
  // A track's error inside a file keeps the position of the track in the file.
  EXPECT_EQ(
      playlist_error("{\"id\":\"a\",\"name\":\"b\",\"createdAt\":\"c\",\"updatedAt\":\"d\",\n\"tracks\":[\n  {}\n]}"),
      "missing field `id` at line 3 column 4");
}

TEST(Playlist, DeepNestingStopsAtTheLimitWithoutOverflowingTheStack) {
  // Typed reading descends only as deep as the records do, so brackets nested past that fail at
  // the first field that does not take a list, however deep the text goes.
  std::string text = R"({"id":"a","name":"b","createdAt":"c","updatedAt":"d","tracks":)" + std::string(100000, '[');
  // The text before the brackets is 62 characters long. The bracket at column 63 opens the track
  // list and the one at 64 opens a track in array form; the third stands where its id should be,
  // and the error names the last character taken.
  EXPECT_EQ(playlist_error(text), "invalid type: sequence, expected a string at line 1 column 64");
  std::string decks =
      R"({"id":"a","name":"b","createdAt":"c","updatedAt":"d","tracks":[],"decks":[)" + std::string(100000, '{');
  // Here the list opens at column 74 and a deck at 75, so the brace at 76 stands where a key is
  // due.
  EXPECT_EQ(playlist_error(decks), "key must be a string at line 1 column 76");
}

TEST(Playlist, LongTrackListsKeepTheirOrder) {
  Playlist p = sample_playlist();
  p.tracks.clear();
  // Orders run from 1 to 1500, one ahead of the index, so every track differs and a swap or loss
  // would show.
  for (std::uint32_t i = 0; i < 1500; ++i) {
    p.tracks.push_back(Track{"t" + std::to_string(i),
                             "title",
                             "artist",
                             std::nullopt,
                             std::nullopt,
                             std::nullopt,
                             "deck-1",
                             i + 1,
                             false,
                             {{"s", std::nullopt}}});
  }
  const std::string text = playlist_to_json(p);
  auto read = playlist_from_json(text);
  ASSERT_TRUE(read.has_value()) << read.error().display();
  EXPECT_EQ(*read, p);
  // An element far into the list still fails the whole list with its own error.
  std::string broken = text;
  // The 13 is the length of "order":1400, with its comma. Order 1400 belongs to the track at index
  // 1399. If the writer's spacing changed, find would return npos and replace would throw.
  broken.replace(broken.find(R"("order":1400,)"), 13, R"("order":-1400,)");
  auto error = playlist_from_json(broken);
  ASSERT_FALSE(error.has_value());
  // Only the message is compared, which leaves out the position deep inside the long text.
  EXPECT_EQ(error.error().message, "invalid value: integer `-1400`, expected u32");
}

TEST(Autosave, ReadsWritesAndReportsNestedPositions) {
  // The empty originalPath is written as null, unlike the optional members of Playlist, which drop
  // their key.
  AutosaveData a{awkward_set(), std::nullopt, "2025-01-01T21:00:00.000+00:00"};
  std::string compact_text = autosave_to_json(a);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(compact_text.rfind(R"({"playlist":{"id":"5b0f9d1e-6c2a-4c1e-9a3e-0d8f3f1b2a77",)", 0), 0u);
  EXPECT_NE(compact_text.find(R"(},"originalPath":null,"savedAt":"2025-01-01T21:00:00.000+00:00"})"),
            std::string::npos);
  // No autosave at all is still a JSON value, not an empty text.
  EXPECT_EQ(autosave_to_json(std::nullopt), "null");

  std::string pretty_text;
  PrettyWriter w(pretty_text);
  write_autosave_pretty(w, a);
  EXPECT_EQ(pretty_text.rfind("{\n  \"playlist\": {\n    \"id\": \"5b0f9d1e-6c2a-4c1e-9a3e-0d8f3f1b2a77\",\n", 0), 0u);
  EXPECT_NE(pretty_text.find("\n  },\n  \"originalPath\": null,\n  \"savedAt\": \"2025-01-01T21:00:00.000+00:00\"\n}"),
            std::string::npos);

  for (const std::string& text : {compact_text, pretty_text}) {
    auto read = autosave_from_json(text);
    ASSERT_TRUE(read.has_value()) << read.error().display();
    EXPECT_EQ(*read, a);
    EXPECT_EQ(autosave_to_json(*read), compact_text);
  }
  a.originalPath = "/home/dj/set.json";
  EXPECT_NE(autosave_to_json(a).find(R"("originalPath":"/home/dj/set.json")"), std::string::npos);

  auto error = [](std::string_view text) {
    auto r = autosave_from_json(text);
    return r ? std::string() : r.error().display();
  };
  const std::string playlist = playlist_to_json(sample_playlist());
  EXPECT_EQ(error(R"({"playlist":{},"savedAt":"x"})"), "missing field `id` at line 1 column 14");
  // The 13 is the 12 characters of {"playlist": plus the closing brace. The absent originalPath is
  // no error; savedAt is.
  EXPECT_EQ(error(R"({"playlist":)" + playlist + "}"),
            "missing field `savedAt` at line 1 column " + std::to_string(playlist.size() + 13));
  EXPECT_EQ(error(R"({"originalPath":null})"), "missing field `playlist` at line 1 column 21");
  // The array form takes playlist, originalPath and savedAt by place.
  EXPECT_EQ(error("[" + playlist + R"(,null,"t"])"), "");
  // One bracket, five characters of ,null and the closing bracket make the 7.
  EXPECT_EQ(error("[" + playlist + R"(,null])"),
            "invalid length 2, expected struct AutosaveData with 3 elements at line 1 column " +
                std::to_string(playlist.size() + 7));
  // Keys may come in any order, and the unknown version is skipped.
  EXPECT_EQ(error(R"({"version":"0.7.0","playlist":)" + playlist + R"(,"savedAt":"x","originalPath":null})"), "");
  // The repeated key is reported at once, before the missing playlist can be noticed.
  EXPECT_EQ(error(R"({"savedAt":"x","savedAt":"y"})"), "duplicate field `savedAt` at line 1 column 24");
  // The object ends at size + 27: 12 characters before the playlist and 15 after it. The space is
  // skipped, so the stray x is at size + 29.
  EXPECT_EQ(error(R"({"playlist":)" + playlist + R"(,"savedAt":"x"} x)"),
            "trailing characters at line 1 column " + std::to_string(playlist.size() + 29));
}

}  // namespace
}  // namespace tarvelo
