// Playing tracks, deck infos and deck candidates: their writers, and their three readers (JSON
// text, value tree, buffered content) run side by side on the same input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/deck_candidates.h"
#include "models/deck_info.h"
#include "json/json_content.h"
#include "json/json_reader.h"
#include "models/playing_track.h"
#include "models/record_test_support.h"
#include "json/json_value.h"

namespace tarvelo {
namespace {

using testing::compact;

// What each path made of one input: the record written back compactly, or the error's display
// text ("!" first). The value tree is the command layer's: nlohmann::json parsed from the text.
struct Outcome {
  std::string text;
  std::string value;
  std::string content;
};

// Reads JSON text straight into the record. The reader keeps its own error, with line and column,
// so that is where the message is taken from.
template <class Kind>
std::string from_text(const std::string& json) {
  JsonReader r(json);
  typename Kind::type out{};
  // `finish` runs only after a successful read and makes anything left over in the input a failure
  // too; either way the error is found in the reader.
  if (!Kind::from_json(r, out) || !r.finish()) return "!" + r.error().display();
  return compact<Kind>(out);
}

// Reads through a parsed tree. Repeated keys are already merged and keys sorted by then, which is
// why some expectations differ from the text path.
template <class Kind>
std::string from_tree(const std::string& json) {
  typename Kind::type out{};
  JsonError err;
  if (!Kind::from_value(parse_value_tree(json), out, err)) return "!" + err.display();
  return compact<Kind>(out);
}

// Buffers the text as Content first, then reads the record from the buffer. Unlike the tree, the
// buffer keeps text order and repeated keys. `from_content` takes it by non-const reference, so
// each call builds its own.
template <class Kind>
std::string from_buffered(const std::string& json) {
  JsonReader r(json);
  Content c;
  // The separate prefix keeps malformed test input from passing as a refusal by the record: no
  // expected string in these tests starts with it.
  if (!content_from_json(r, c) || !r.finish()) return "!buffering failed: " + r.error().display();
  typename Kind::type out{};
  JsonError err;
  if (!Kind::from_content(c, out, err)) return "!" + err.display();
  return compact<Kind>(out);
}

// Each path starts again from the text, so nothing one reader does can affect another.
template <class Kind>
Outcome all_paths(const std::string& json) {
  return {from_text<Kind>(json), from_tree<Kind>(json), from_buffered<Kind>(json)};
}

// Most rows give only two strings; the members left out are then null pointers, which the check
// below replaces with the expectation before them.
struct Row {
  const char* json;
  const char* text;     // expected from JSON text
  const char* value;    // from a value tree; nullptr: same as text, position left out
  const char* content;  // from buffered content; nullptr: same as value
};

std::string without_position(const std::string& s) {
  auto at = s.find(" at line ");
  return at == std::string::npos ? s : s.substr(0, at);
}

// Expectations fall back in a chain: value to the text without its position, content to the value
// as already resolved. A row whose content agrees with the text but not with the tree must
// therefore spell out all three.
template <class Kind>
void check_rows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    // Names the input in a failure message, since all rows share the same three comparisons.
    SCOPED_TRACE(row.json);
    Outcome got = all_paths<Kind>(row.json);
    std::string value = row.value ? row.value : without_position(row.text);
    std::string content = row.content ? row.content : value;
    EXPECT_EQ(got.text, row.text);
    EXPECT_EQ(got.value, value);
    EXPECT_EQ(got.content, content);
  }
}

// --- PlayingTrack ---------------------------------------------------------------------------------

TEST(PlayingTrack, WritesKeysInDeclarationOrderLeavingOutAbsentOptionals) {
  // Members are given by position: id, title, artist, image, deckName, qrCodeUrl. The two empty
  // optionals must leave no key behind, not a null.
  PlayingTrack t{"t1", "Song", "Band", std::nullopt, "Deck A", std::nullopt};
  EXPECT_EQ(compact<PlayingTrackKind>(t), R"({"id":"t1","title":"Song","artist":"Band","deckName":"Deck A"})");
  t.image = "img-1";
  t.qrCodeUrl = "link-1";
  EXPECT_EQ(compact<PlayingTrackKind>(t),
            R"({"id":"t1","title":"Song","artist":"Band","image":"img-1","deckName":"Deck A","qrCodeUrl":"link-1"})");
  // Each optional is left out independently: with the image gone, the link is still written in
  // last place.
  t.image.reset();
  std::string out;
  CompactWriter w(out);
  PlayingTrackKind::write(w, t);
  EXPECT_EQ(out, R"({"id":"t1","title":"Song","artist":"Band","deckName":"Deck A","qrCodeUrl":"link-1"})");
}

TEST(PlayingTrack, WritesTextsWithTheirEscapes) {
  PlayingTrack t{"t\"1", "a\\b\tc\x01", "Caf\xC3\xA9/x", std::nullopt, "line\nbreak", std::nullopt};
  EXPECT_EQ(compact<PlayingTrackKind>(t),
            R"({"id":"t\"1","title":"a\\b\tc\u0001","artist":"Café/x","deckName":"line\nbreak"})");
}

// Null for an optional reads like an absent key, keys may come in any order, and an unknown key is
// skipped even when it occurs twice. Empty strings satisfy a required field. The array form has a
// place for each optional, filled with null.
TEST(PlayingTrack, ReadsAlikeOnEveryPath) {
  const char* plain = R"({"id":"t1","title":"Song","artist":"Band","deckName":"Deck A"})";
  check_rows<PlayingTrackKind>({
      {R"({"id":"t1","title":"Song","artist":"Band","image":null,"deckName":"Deck A","qrCodeUrl":null})", plain},
      {R"({"deckName":"Deck A","qrCodeUrl":"link-1","artist":"Band","title":"Song","id":"t1"})",
       R"({"id":"t1","title":"Song","artist":"Band","deckName":"Deck A","qrCodeUrl":"link-1"})"},
      {R"({"id":"t1","extra":[1,{"a":null}],"title":"Song","artist":"Band","deckName":"Deck A","extra":0})", plain},
      {R"(["t1","Song","Band",null,"Deck A",null])", plain},
      {R"({"id":"","title":"","artist":"","deckName":""})", R"({"id":"","title":"","artist":"","deckName":""})"},
  });
}

// A missing field is noticed only at the closing brace, so its column is that of the brace: 27 in
// the 27-character input. An optional may be absent from an object but not from an array, so five
// elements are refused although the sixth could be null. For seven elements the three paths have
// three different messages.
TEST(PlayingTrack, RefusesWithTheFirstErrorOfEachPath) {
  check_rows<PlayingTrackKind>({
      // Keys match exactly: "ID" and "deckname" are skipped.
      {R"({"ID":"t1","title":"Song","artist":"Band","deckname":"Deck A"})", "!missing field `id` at line 1 column 62"},
      // Required fields are checked in declaration order.
      {R"({"id":"t1","artist":"Band"})", "!missing field `title` at line 1 column 27"},
      {R"({"id":"t1","title":"Song","artist":"Band","image":5,"deckName":"D"})",
       "!invalid type: integer `5`, expected a string at line 1 column 51"},
      {R"({"id":"t1","title":null,"artist":"Band","deckName":"D"})",
       "!invalid type: null, expected a string at line 1 column 23"},
      // A value tree visits keys in ascending byte order: `artist` before `title`.
      {R"({"title":1,"artist":2,"id":"t1","deckName":"Deck A"})",
       "!invalid type: integer `1`, expected a string at line 1 column 10",
       "!invalid type: integer `2`, expected a string", "!invalid type: integer `1`, expected a string"},
      {R"(["t1","Song","Band",null,"Deck A"])",
       "!invalid length 5, expected struct PlayingTrack with 6 elements at line 1 column 34"},
      {R"(["t1","Song","Band",null,"Deck A",null,7])", "!trailing characters at line 1 column 40",
       "!invalid length 7, expected fewer elements in array", "!invalid length 7, expected 6 elements in sequence"},
      {R"("t1")", "!invalid type: string \"t1\", expected struct PlayingTrack at line 1 column 4"},
      {"5", "!invalid type: integer `5`, expected struct PlayingTrack at line 1 column 1"},
  });
}

// Has no tree check, because a tree holds each key once and the repetition is gone before the
// record is read. Column 54 is the closing quote of the second `id`, so its value has not been
// reached.
TEST(PlayingTrack, RefusesARepeatedKeyFromTextAndContent) {
  const char* json = R"({"id":"a","title":"S","artist":"B","deckName":"D","id":"b"})";
  EXPECT_EQ(from_text<PlayingTrackKind>(json), "!duplicate field `id` at line 1 column 54");
  EXPECT_EQ(from_buffered<PlayingTrackKind>(json), "!duplicate field `id`");
}

// One bad element fails the whole list with that element's own message. The track text is 62
// characters long, so after the bracket and the comma the 5 stands in column 65.
TEST(PlayingTrack, ListsFailWholeWithTheElementsError) {
  using L = PlayingTrackListKind;
  const char* track = R"({"id":"t1","title":"Song","artist":"Band","deckName":"Deck A"})";
  // The strings built here are temporaries whose characters the rows only point to. They live
  // until the whole call ends; moving the rows into a named vector first would leave those
  // pointers dangling.
  check_rows<L>({
      {"[]", "[]"},
      {"[5]", "!invalid type: integer `5`, expected struct PlayingTrack at line 1 column 2"},
      {(std::string("[") + track + ",5]").c_str(),
       "!invalid type: integer `5`, expected struct PlayingTrack at line 1 column 65"},
      {"{}", "!invalid type: map, expected a sequence at line 1 column 0"},
      {(std::string("[") + track + "," + track + "]").c_str(), (std::string("[") + track + "," + track + "]").c_str()},
  });
}

// Goes through `read_value`, `read_at` and `read_content`, which return either the record or an
// error instead of filling an argument.
TEST(PlayingTrack, GenericReadersReadEachPath) {
  auto tree = parse_value_tree(R"([["t1","Song","Band",null,"Deck A","q"]])");
  auto from_value = read_value<PlayingTrackListKind>(tree);
  ASSERT_TRUE(from_value.has_value());
  ASSERT_EQ(from_value->size(), 1u);
  EXPECT_EQ((*from_value)[0].qrCodeUrl, "q");
  EXPECT_EQ(read_value<PlayingTrackKind>(nlohmann::json(nullptr)).error().display(),
            "invalid type: null, expected struct PlayingTrack");

  // Spaces before the value are accepted, and the comma after it is no error: `read_at` reads one
  // value and leaves the rest of the input to the caller.
  JsonReader r(R"(  [{"id":"t1","title":"Song","artist":"Band","deckName":"D"}] ,)");
  auto from_json = read_at<PlayingTrackListKind>(r);
  ASSERT_TRUE(from_json.has_value());
  EXPECT_EQ(from_json->at(0).deckName, "D");
  EXPECT_EQ(r.peek_ws(), ',');  // left right after the value

  // The buffered form keeps an optional that comes after the last required key.
  JsonReader rc(R"({"id":"t1","title":"Song","artist":"Band","deckName":"D","image":"i"})");
  auto content = content_from_json(rc);
  ASSERT_TRUE(content.has_value());
  auto track = read_content<PlayingTrackKind>(*content);
  ASSERT_TRUE(track.has_value());
  EXPECT_EQ(track->image, "i");
}

// --- DeckInfo -------------------------------------------------------------------------------------

TEST(DeckInfo, WritesTheKindByName) {
  // Members by position are id, name, type and image. The deck type is written as its name, not
  // its number, and the optional image comes last.
  DeckInfo d{"deck-1", "Vinyl 1", DeckType::vinyl, std::nullopt};
  EXPECT_EQ(compact<DeckInfoKind>(d), R"({"id":"deck-1","name":"Vinyl 1","type":"vinyl"})");
  d.image = "img-2";
  std::string out;
  CompactWriter w(out);
  DeckInfoKind::write(w, d);
  EXPECT_EQ(out, R"({"id":"deck-1","name":"Vinyl 1","type":"vinyl","image":"img-2"})");
  d.type = DeckType::software;
  d.image.reset();
  EXPECT_EQ(compact<DeckInfoKind>(d), R"({"id":"deck-1","name":"Vinyl 1","type":"software"})");
}

// `image` is optional in an object, but its place in the array must be filled, so three elements
// are refused and the same three followed by null read. The unknown key `order` is skipped.
TEST(DeckInfo, ReadsTheRecordOnEveryPath) {
  const char* plain = R"({"id":"deck-1","name":"Vinyl 1","type":"vinyl"})";
  check_rows<DeckInfoKind>({
      {R"(["deck-1","Vinyl 1","vinyl",null])", plain},
      {R"({"image":null,"type":"vinyl","name":"Vinyl 1","id":"deck-1","order":3})", plain},
      {R"(["deck-1","Vinyl 1","vinyl"])",
       "!invalid length 3, expected struct DeckInfo with 4 elements at line 1 column 28"},
      {R"(["deck-1","Vinyl 1","vinyl",null,1])", "!trailing characters at line 1 column 34",
       "!invalid length 5, expected fewer elements in array", "!invalid length 5, expected 4 elements in sequence"},
      {R"({"id":"d","name":"n"})", "!missing field `type` at line 1 column 21"},
      {"null", "!invalid type: null, expected struct DeckInfo at line 1 column 4"},
  });
}

// The deck kind is where the paths differ: {"cd":{}} is accepted from buffered content only.
TEST(DeckInfo, DeckKindFormsDifferByPath) {
  // Inserts `kind` as raw JSON, so a name has to bring its own quotes. The text before it is 28
  // characters long, so the inserted part starts at column 29, from which the expected columns
  // follow: for `{"cd":1}` the 1 is the seventh character, column 35.
  auto deck = [](const char* kind) { return std::string(R"({"id":"d","name":"n","type":)") + kind + "}"; };
  const char* cd = R"({"id":"d","name":"n","type":"cd"})";
  // Unlike Row, this one has no fallback: all three results are given, because the differences
  // between the paths are what is tested.
  struct KindRow {
    const char* kind;
    const char* text;
    const char* value;
    const char* content;
  };
  // An object naming a deck type must have exactly one key. With none or two, the text path says
  // only that it expected a value, at the point where it stopped, while the other two see the
  // finished map and complain about the number of keys.
  const KindRow rows[] = {
      {R"("cd")", cd, cd, cd},
      {R"({"cd":null})", cd, cd, cd},
      {R"({"cd":{}})", "!invalid type: map, expected unit at line 1 column 34", "!invalid type: map, expected unit",
       cd},
      {R"({"cd":1})", "!invalid type: integer `1`, expected unit at line 1 column 35",
       "!invalid type: integer `1`, expected unit", "!invalid type: integer `1`, expected unit"},
      {"{}", "!expected value at line 1 column 30", "!invalid value: map, expected map with a single key",
       "!invalid value: map, expected map with a single key"},
      {R"({"cd":null,"vinyl":null})", "!expected value at line 1 column 38",
       "!invalid value: map, expected map with a single key", "!invalid value: map, expected map with a single key"},
      {"1", "!expected value at line 1 column 29", "!invalid type: integer `1`, expected string or map",
       "!invalid type: integer `1`, expected string or map"},
      {R"("Vinyl")",
       "!unknown variant `Vinyl`, expected one of `vinyl`, `cd`, `controller`, `software` at line 1 column 35",
       "!unknown variant `Vinyl`, expected one of `vinyl`, `cd`, `controller`, `software`",
       "!unknown variant `Vinyl`, expected one of `vinyl`, `cd`, `controller`, `software`"},
      // An unknown name is reported before the value beside it is looked at.
      {R"({"Vinyl":{}})",
       "!unknown variant `Vinyl`, expected one of `vinyl`, `cd`, `controller`, `software` at line 1 column 36",
       "!unknown variant `Vinyl`, expected one of `vinyl`, `cd`, `controller`, `software`",
       "!unknown variant `Vinyl`, expected one of `vinyl`, `cd`, `controller`, `software`"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    Outcome got = all_paths<DeckInfoKind>(deck(row.kind));
    EXPECT_EQ(got.text, row.text);
    EXPECT_EQ(got.value, row.value);
    EXPECT_EQ(got.content, row.content);
  }
}

// The same `{}` form read as a bare deck type, without a record around it. The comparison holds
// only if the read succeeded and gave the controller.
TEST(DeckInfo, DeckTypeFromContentNamesTheKind) {
  JsonReader r(R"({"controller":{}})");
  auto c = content_from_json(r);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(read_content<DeckTypeKind>(*c), DeckType::controller);
}

// One list may mix the array and object forms of a deck; both are written back as objects. In the
// failing row the column, 38, is the closing quote of the string that stands where a deck should.
TEST(DeckInfo, ListsOnEveryPath) {
  using L = DeckInfoListKind;
  check_rows<L>({
      {"[]", "[]"},
      {R"([["a","A","cd",null],{"id":"b","name":"B","type":"software","image":"i"}])",
       R"([{"id":"a","name":"A","type":"cd"},{"id":"b","name":"B","type":"software","image":"i"}])"},
      {R"([{"id":"a","name":"A","type":"cd"},"b"])",
       "!invalid type: string \"b\", expected struct DeckInfo at line 1 column 38"},
  });
  // The object form of a deck type also works inside a list read from a tree, provided its value
  // is null.
  auto tree = read_value<DeckInfoListKind>(parse_value_tree(R"([{"id":"a","name":"A","type":{"cd":null}}])"));
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->at(0).type, DeckType::cd);
}

// --- DeckCandidates -----------------------------------------------------------------------------

TEST(DeckCandidates, WritesOnlyThePresentCandidates) {
  // Candidates by position are last played, next unplayed and currently playing. The trailing {}
  // in a candidate is an empty image, which is left out of the output.
  DeckCandidates c{"deck-1", TrackCandidate{"a1", "First", "X", "cover.jpg"}, TrackCandidate{"b2", "Second", "Y", {}},
                   TrackCandidate{"c3", "Third", "Z", {}}};
  std::string out;
  CompactWriter w(out);
  DeckCandidatesKind::write(w, c);
  EXPECT_EQ(out, R"({"deckId":"deck-1","lastPlayed":{"id":"a1","title":"First","artist":"X","image":"cover.jpg"},)"
                 R"("nextUnplayed":{"id":"b2","title":"Second","artist":"Y"},)"
                 R"("currentlyPlaying":{"id":"c3","title":"Third","artist":"Z"}})");
  // With all three candidates empty, only the id is written, without null members.
  EXPECT_EQ(compact<DeckCandidatesKind>(DeckCandidates{"deck-1", {}, {}, {}}), R"({"deckId":"deck-1"})");
  // An empty artist is still written, because it is a required text; only an empty optional drops
  // its key.
  EXPECT_EQ(compact<DeckCandidatesKind>(DeckCandidates{"d", {}, {}, TrackCandidate{"q\"", "t\n", "", {}}}),
            R"({"deckId":"d","currentlyPlaying":{"id":"q\"","title":"t\n","artist":""}})");
}

TEST(DeckCandidates, ReadsOnEveryPath) {
  check_rows<DeckCandidatesKind>({
      {R"({"deckId":"deck-1","lastPlayed":null,"nextUnplayed":null,"currentlyPlaying":null})",
       R"({"deckId":"deck-1"})"},
      {R"({"deckId":"deck-1"})", R"({"deckId":"deck-1"})"},
      {R"({"deckId":"d","lastPlayed":{"id":"a1","title":"First","artist":"X","image":null,"deckName":"Vinyl 1"}})",
       R"({"deckId":"d","lastPlayed":{"id":"a1","title":"First","artist":"X"}})"},
      {R"(["deck-1",null,{"id":"b2","title":"Second","artist":"Y"},null])",
       R"({"deckId":"deck-1","nextUnplayed":{"id":"b2","title":"Second","artist":"Y"}})"},
      {R"({"deckId":"d","currentlyPlaying":["a1","First","X",null]})",
       R"({"deckId":"d","currentlyPlaying":{"id":"a1","title":"First","artist":"X"}})"},
      {R"({"deckId":"d","lastPlayed":{"id":"q\"","title":"l1\nl2","artist":"\u00e9"}})",
       R"({"deckId":"d","lastPlayed":{"id":"q\"","title":"l1\nl2","artist":"é"}})"},
  });
}

// Errors inside a candidate come out unchanged, at the inner position. For `"lastPlayed":{}` the
// missing `id` is reported in column 29, the inner closing brace, before the outer object has
// ended. The last place of each array form must be filled even though it is optional, so three
// elements of four are refused.
TEST(DeckCandidates, RefusesOnEveryPath) {
  check_rows<DeckCandidatesKind>({
      {"{}", "!missing field `deckId` at line 1 column 2"},
      {R"({"DeckId":"d"})", "!missing field `deckId` at line 1 column 14"},
      {R"({"deckId":"d","lastPlayed":{}})", "!missing field `id` at line 1 column 29"},
      {R"({"deckId":"d","lastPlayed":{"id":"a1","title":"First"}})", "!missing field `artist` at line 1 column 54"},
      {R"({"deckId":"d","nextUnplayed":false})",
       "!invalid type: boolean `false`, expected struct TrackCandidate at line 1 column 34"},
      {R"({"deckId":"d","nextUnplayed":"t"})",
       "!invalid type: string \"t\", expected struct TrackCandidate at line 1 column 32"},
      {R"({"deckId":5})", "!invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"deckId":null})", "!invalid type: null, expected a string at line 1 column 14"},
      {"null", "!invalid type: null, expected struct DeckCandidates at line 1 column 4"},
      {R"(["deck-1",null,null])",
       "!invalid length 3, expected struct DeckCandidates with 4 elements at line 1 column 20"},
      {R"({"deckId":"d","lastPlayed":["a1","First","X"]})",
       "!invalid length 3, expected struct TrackCandidate with 4 elements at line 1 column 45"},
      {R"(["deck-1",null,null,null,null])", "!trailing characters at line 1 column 26",
       "!invalid length 5, expected fewer elements in array", "!invalid length 5, expected 4 elements in sequence"},
      // Keys in ascending byte order on the value path: `deckId` is met before `lastPlayed`.
      {R"({"lastPlayed":5,"deckId":7})",
       "!invalid type: integer `5`, expected struct TrackCandidate at line 1 column 15",
       "!invalid type: integer `7`, expected a string", "!invalid type: integer `5`, expected struct TrackCandidate"},
  });
}

// After an n the text reader expects the rest of the word null and reports the first character
// that does not fit. The n stands in column 28, so `nul}` fails at the brace in column 31 and
// `none` at the o in column 29. Only the text path is checked, since such input is not valid JSON.
TEST(DeckCandidates, ACandidateBeginningWithNMustBeNull) {
  EXPECT_EQ(from_text<DeckCandidatesKind>(R"({"deckId":"d","lastPlayed":nul})"), "!expected ident at line 1 column 31");
  EXPECT_EQ(from_text<DeckCandidatesKind>(R"({"deckId":"d","lastPlayed":none})"),
            "!expected ident at line 1 column 29");
  EXPECT_EQ(from_text<TrackCandidateKind>(R"({"id":"a","title":"t","artist":"x","image":nil})"),
            "!expected ident at line 1 column 45");
}

// A null still counts as a first occurrence: the second `lastPlayed` is refused although the first
// one set no candidate.
TEST(DeckCandidates, RefusesRepeatedKeysFromTextAndContent) {
  for (const char* json : {R"({"deckId":"a","deckId":"b"})", R"({"deckId":"a","lastPlayed":null,"lastPlayed":null})"}) {
    SCOPED_TRACE(json);
    // Looks for `lastPlayed` because `deckId` occurs in both inputs and could not tell them apart.
    std::string key = std::string(json).find("lastPlayed") != std::string::npos ? "lastPlayed" : "deckId";
    EXPECT_EQ(without_position(from_text<DeckCandidatesKind>(json)), "!duplicate field `" + key + "`");
    EXPECT_EQ(from_buffered<DeckCandidatesKind>(json), "!duplicate field `" + key + "`");
  }
}

// For an optional, null is a successful read of nothing, so the result has two layers: the outer
// one says the read worked, the inner one is empty.
TEST(DeckCandidates, OptionalCandidateOnEachPath) {
  JsonReader r("null");
  auto none = read_at<OptionalKind<TrackCandidateKind>>(r);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  JsonReader rc(R"(["a1","First","X",null])");
  auto content = content_from_json(rc);
  ASSERT_TRUE(content.has_value());
  auto some = read_content<OptionalKind<TrackCandidateKind>>(*content);
  ASSERT_TRUE(some.has_value());
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*some, (TrackCandidate{"a1", "First", "X", {}}));

  // Null is accepted only where an optional is read; for the record itself it is a wrong type.
  EXPECT_EQ(read_value<DeckCandidatesKind>(nlohmann::json(nullptr)).error().display(),
            "invalid type: null, expected struct DeckCandidates");
  // The tree path counts the whole array, giving 5, where the text path would stop at the fifth
  // element with "trailing characters".
  EXPECT_EQ(read_value<TrackCandidateKind>(parse_value_tree(R"(["a1","First","X",null,1])")).error().display(),
            "invalid length 5, expected fewer elements in array");
}

}  // namespace
}  // namespace tarvelo
