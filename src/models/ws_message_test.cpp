// The overlay message: the writer's exact text for every kind, and the reader over every accepted
// form (type first, payload first, the array form, the tag as a one-key object) with the exact
// errors of the refused ones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/ws_message.h"
#include "json/json_value.h"

namespace tarvelo {
namespace {

using M = WsMessage;

// Checks the overlay message codec by comparing whole strings. The builder helpers wrap a tag and
// a payload into one of three envelope forms, round_trip reads that text and writes it back, and
// one string comparison then covers either the resulting message or the error with its position.
// Expected results of the reading tests are in the writer's text, so a change in the writer's
// output breaks them as well, and the writing tests are the place to look first. Expected columns
// depend on the exact bytes the builders put out, so changing their spacing or key order shifts
// them. The tests share no mutable state and need no order among themselves.
std::string write(const WsMessage& m) {
  std::string out;
  // The writer appends, so the empty string above is what makes the result the message alone.
  write_ws_message(m, out);
  return out;
}

// The message read back and written again, or "!" and the error's display text.
std::string round_trip(const std::string& text) {
  auto m = ws_message_from_json(text);
  // A written message starts with `{`, so the leading `!` keeps an error from being mistaken for a
  // message, and one string comparison serves accepted and refused input alike.
  if (!m) return "!" + m.error().display();
  return write(*m);
}

// Both arguments go in raw, without escaping: the tag must need no escapes and the payload must
// already be JSON text. The payload starts at column 22 plus the tag's length, so after the 13
// letters of CONFIG_UPDATE it starts at column 35.
std::string type_first(const std::string& tag, const std::string& payload) {
  return R"({"type":")" + tag + R"(","payload":)" + payload + "}";
}
// The payload starts at column 12 whatever the tag is, since `{"payload":` takes 11 bytes. The tag
// comes last, so the reader has to buffer the payload, and the column of an error inside it does
// not depend on the tag.
std::string payload_first(const std::string& tag, const std::string& payload) {
  return R"({"payload":)" + payload + R"(,"type":")" + tag + R"("})";
}
// Position replaces the keys here: the tag must be the first element and the payload the second.
// With CONFIG_UPDATE the payload starts at column 18, after 17 bytes of prefix.
std::string array_form(const std::string& tag, const std::string& payload) {
  return R"([")" + tag + R"(",)" + payload + "]";
}

// --- writing ------------------------------------------------------------------------------------

TEST(WsMessageWrite, EveryKindByteForByte) {
  // Aggregate initialisation is by position, so reordering the fields of PlayingTrack or DeckInfo
  // would change what these lines mean. The trailing nullopt in each stands for a field that the
  // expected text leaves out entirely.
  PlayingTrack track{"t1", "Song", "Band", "img", "Deck A", std::nullopt};
  DeckInfo deck{"deck-1", "Vinyl 1", DeckType::vinyl, std::nullopt};
  struct Row {
    WsMessage message;
    const char* text;
  };
  // Absent optionals are written in two ways: the records for tracks, decks and candidates drop
  // the key, while SaveResult writes `"message":null`. The first CONFIG_UPDATE row parses
  // textColor before animation, with spaces, and expects sorted keys and compact text. The
  // STOP_DECK row holds the three characters a"b and expects the quote escaped.
  const Row rows[] = {
      {{M::PlayingUpdate{}}, R"({"type":"PLAYING_UPDATE","payload":{"tracks":[]}})"},
      {{M::PlayingUpdate{{track, track}}},
       R"({"type":"PLAYING_UPDATE","payload":{"tracks":[)"
       R"({"id":"t1","title":"Song","artist":"Band","image":"img","deckName":"Deck A"},)"
       R"({"id":"t1","title":"Song","artist":"Band","image":"img","deckName":"Deck A"}]}})"},
      {{DeckCandidates{"deck-1", {}, {}, {}}}, R"({"type":"DECK_CANDIDATES","payload":{"deckId":"deck-1"}})"},
      {{DeckCandidates{"d", TrackCandidate{"a", "T", "X", {}}, {}, {}}},
       R"({"type":"DECK_CANDIDATES","payload":{"deckId":"d","lastPlayed":{"id":"a","title":"T","artist":"X"}}})"},
      {{M::DecksConfig{}}, R"({"type":"DECKS_CONFIG","payload":{"decks":[]}})"},
      {{M::DecksConfig{{deck}}},
       R"({"type":"DECKS_CONFIG","payload":{"decks":[{"id":"deck-1","name":"Vinyl 1","type":"vinyl"}]}})"},
      {{M::ConfigUpdate{parse_value_tree(R"({"textColor": "#ffffff", "animation": "fade"})")}},
       R"({"type":"CONFIG_UPDATE","payload":{"animation":"fade","textColor":"#ffffff"}})"},
      {{M::ConfigUpdate{nullptr}}, R"({"type":"CONFIG_UPDATE","payload":null})"},
      {{M::ToggleDeck{"deck-1"}}, R"({"type":"TOGGLE_DECK","payload":{"deck_id":"deck-1"}})"},
      {{M::GetDeckCandidates{"deck-2"}}, R"({"type":"GET_DECK_CANDIDATES","payload":{"deck_id":"deck-2"}})"},
      {{M::PlayTrack{"t1"}}, R"({"type":"PLAY_TRACK","payload":{"track_id":"t1"}})"},
      {{M::StopDeck{"a\"b"}}, R"({"type":"STOP_DECK","payload":{"deck_id":"a\"b"}})"},
      {{M::GetDecksConfig{}}, R"({"type":"GET_DECKS_CONFIG","payload":{}})"},
      {{M::ResetSession{}}, R"({"type":"RESET_SESSION","payload":{}})"},
      {{M::StartRecording{}}, R"({"type":"START_RECORDING","payload":{}})"},
      {{M::StopRecording{}}, R"({"type":"STOP_RECORDING","payload":{}})"},
      {{M::SavePlaylist{}}, R"({"type":"SAVE_PLAYLIST","payload":{}})"},
      {{M::RecordingStatus{true}}, R"({"type":"RECORDING_STATUS","payload":{"is_recording":true}})"},
      {{M::RecordingStatus{false}}, R"({"type":"RECORDING_STATUS","payload":{"is_recording":false}})"},
      {{M::SaveResult{true, std::nullopt}}, R"({"type":"SAVE_RESULT","payload":{"success":true,"message":null}})"},
      {{M::SaveResult{false, "No file path"}},
       R"({"type":"SAVE_RESULT","payload":{"success":false,"message":"No file path"}})"},
  };
  // The left side is a std::string, so the comparison is by content and not by pointer. EXPECT
  // rather than ASSERT lets the remaining rows run after a mismatch.
  for (const auto& row : rows) EXPECT_EQ(write(row.message), row.text);
}

TEST(WsMessageWrite, AppendsToWhatTheBufferHolds) {
  // The buffer starts non-empty on purpose. The write helper starts from an empty one, so a writer
  // that cleared or assigned its output would still pass the table above.
  std::string out = "x";
  write_ws_message(WsMessage{M::ResetSession{}}, out);
  EXPECT_EQ(out, R"(x{"type":"RESET_SESSION","payload":{}})");
}

// type() casts the variant's index to the enum, so WsMessageType and the Payload alternatives must
// stay in step. StopDeck, for example, is alternative 7 and stop_deck has the value 7. Inserting a
// kind in only one of the two lists would shift the later ones and fail here.
TEST(WsMessageWrite, TagsAndTypesFollowDeclarationOrder) {
  EXPECT_EQ(ws_message_tag(WsMessageType::playing_update), "PLAYING_UPDATE");
  EXPECT_EQ(ws_message_tag(WsMessageType::config_update), "CONFIG_UPDATE");
  EXPECT_EQ(ws_message_tag(WsMessageType::save_result), "SAVE_RESULT");
  EXPECT_EQ(WsMessage{M::StopDeck{}}.type(), WsMessageType::stop_deck);
  EXPECT_EQ(WsMessage{DeckCandidates{}}.type(), WsMessageType::deck_candidates);
}

// --- reading: accepted ----------------------------------------------------------------------

// Each payload is read type first, payload first and in the array form; all three must give the
// same message, written back as `expected`.
TEST(WsMessageRead, AcceptsEveryKindInEveryForm) {
  struct Row {
    const char* tag;
    // JSON text that the three builders insert unchanged, so it must be well formed by itself.
    const char* payload;
    const char* expected;
  };
  const Row rows[] = {
      {"GET_DECKS_CONFIG", "{}", R"({"type":"GET_DECKS_CONFIG","payload":{}})"},
      {"GET_DECKS_CONFIG", R"({"anything":[1,2]})", R"({"type":"GET_DECKS_CONFIG","payload":{}})"},
      {"RESET_SESSION", R"({"a":1,"a":2})", R"({"type":"RESET_SESSION","payload":{}})"},
      {"START_RECORDING", "{}", R"({"type":"START_RECORDING","payload":{}})"},
      {"STOP_RECORDING", "{ }", R"({"type":"STOP_RECORDING","payload":{}})"},
      {"SAVE_PLAYLIST", "{}", R"({"type":"SAVE_PLAYLIST","payload":{}})"},
      {"TOGGLE_DECK", R"({"deck_id":"deck-1"})", R"({"type":"TOGGLE_DECK","payload":{"deck_id":"deck-1"}})"},
      {"TOGGLE_DECK", R"({"x":null,"deck_id":"d","Deck_id":5})", R"({"type":"TOGGLE_DECK","payload":{"deck_id":"d"}})"},
      {"GET_DECK_CANDIDATES", R"({"deck_id":""})", R"({"type":"GET_DECK_CANDIDATES","payload":{"deck_id":""}})"},
      {"PLAY_TRACK", R"({"track_id":"t1"})", R"({"type":"PLAY_TRACK","payload":{"track_id":"t1"}})"},
      {"STOP_DECK", R"({"deck_id":"caf\u00e9"})", R"({"type":"STOP_DECK","payload":{"deck_id":"café"}})"},
      {"RECORDING_STATUS", R"({"is_recording":false})",
       R"({"type":"RECORDING_STATUS","payload":{"is_recording":false}})"},
      {"SAVE_RESULT", R"({"success":true})", R"({"type":"SAVE_RESULT","payload":{"success":true,"message":null}})"},
      {"SAVE_RESULT", R"({"message":null,"success":true})",
       R"({"type":"SAVE_RESULT","payload":{"success":true,"message":null}})"},
      {"SAVE_RESULT", R"({"success":false,"message":"No file path"})",
       R"({"type":"SAVE_RESULT","payload":{"success":false,"message":"No file path"}})"},
      {"PLAYING_UPDATE", R"({"tracks":[]})", R"({"type":"PLAYING_UPDATE","payload":{"tracks":[]}})"},
      {"PLAYING_UPDATE", R"({"tracks":[["t1","S","B",null,"D","q"]]})",
       R"({"type":"PLAYING_UPDATE","payload":{"tracks":[{"id":"t1","title":"S","artist":"B","deckName":"D","qrCodeUrl":"q"}]}})"},
      {"DECKS_CONFIG", R"({"decks":[{"id":"d","name":"n","type":{"cd":null},"image":null}]})",
       R"({"type":"DECKS_CONFIG","payload":{"decks":[{"id":"d","name":"n","type":"cd"}]}})"},
      {"DECK_CANDIDATES", R"({"deckId":"deck-1","lastPlayed":null})",
       R"({"type":"DECK_CANDIDATES","payload":{"deckId":"deck-1"}})"},
      // The candidates record keeps its array form inside the message.
      {"DECK_CANDIDATES", R"(["deck-1",null,["b2","Second","Y",null],null])",
       R"({"type":"DECK_CANDIDATES","payload":{"deckId":"deck-1","nextUnplayed":{"id":"b2","title":"Second","artist":"Y"}}})"},
      {"CONFIG_UPDATE", "null", R"({"type":"CONFIG_UPDATE","payload":null})"},
      {"CONFIG_UPDATE", R"("text")", R"({"type":"CONFIG_UPDATE","payload":"text"})"},
      {"CONFIG_UPDATE", R"([true,false,{}])", R"({"type":"CONFIG_UPDATE","payload":[true,false,{}]})"},
      {"CONFIG_UPDATE", R"({"textColor": "#ffffff", "animation": "fade"})",
       R"({"type":"CONFIG_UPDATE","payload":{"animation":"fade","textColor":"#ffffff"}})"},
  };
  for (const auto& row : rows) {
    // Three forms are checked per row through the same assertions, so the trace is what tells
    // which tag and payload failed.
    SCOPED_TRACE(std::string(row.tag) + " " + row.payload);
    auto first = ws_message_from_json(type_first(row.tag, row.payload));
    // ASSERT stops the test before the dereference below, because a failed result holds no message
    // to write. It also leaves the later rows unchecked.
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_EQ(write(*first), row.expected);
    auto second = ws_message_from_json(payload_first(row.tag, row.payload));
    ASSERT_TRUE(second.has_value()) << second.error().display();
    // Only the first form is compared with the expected text. The other two are compared as
    // messages through the defaulted equality, which also sees differences that the written text
    // might not show.
    EXPECT_EQ(*second, *first);
    auto third = ws_message_from_json(array_form(row.tag, row.payload));
    ASSERT_TRUE(third.has_value()) << third.error().display();
    EXPECT_EQ(*third, *first);
  }
}

TEST(WsMessageRead, GivesTheFieldsOfTheKind) {
  // The payload comes first, so the fields checked below have passed through buffered content.
  auto m = ws_message_from_json(R"({"payload":{"deck_id":"deck-1"},"type":"TOGGLE_DECK"})");
  ASSERT_TRUE(m.has_value());
  // Must come before std::get, which throws std::bad_variant_access when the variant holds another
  // alternative.
  ASSERT_EQ(m->type(), WsMessageType::toggle_deck);
  EXPECT_EQ(std::get<M::ToggleDeck>(m->payload).deck_id, "deck-1");

  auto s = ws_message_from_json(R"({"type":"SAVE_RESULT","payload":{"success":false,"message":"m"}})");
  ASSERT_TRUE(s.has_value());
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // comma in the initialiser would otherwise split the macro argument in two.
  EXPECT_EQ(std::get<M::SaveResult>(s->payload), (M::SaveResult{false, "m"}));
}

TEST(WsMessageRead, AcceptsTheEnvelopeInItsOtherForms) {
  const char* toggle = R"({"type":"TOGGLE_DECK","payload":{"deck_id":"d"}})";
  // The second text repeats the unknown key `extra` three times and is still accepted, whereas a
  // repeated `type` or `payload` is refused in the error table further down. `type2` shows that a
  // key must match whole and not by prefix.
  const char* texts[] = {
      // Unknown keys before, between and after, with any well-formed value.
      R"({"id":1,"type":"TOGGLE_DECK","x":{"y":[1,2,{"z":null}]},"payload":{"deck_id":"d"},"type2":"no"})",
      R"({"extra":"a","payload":{"deck_id":"d"},"extra":"b","type":"TOGGLE_DECK","extra":"c"})",
      // The tag as a one-key object whose value is null, with whitespace around every token.
      R"({"type":{"TOGGLE_DECK":null},"payload":{"deck_id":"d"}})",
      R"({"payload":{"deck_id":"d"},"type": { "TOGGLE_DECK" : null } })",
      // Keys are compared after their escapes are resolved.
      R"({"typ\u0065":"TOGGLE_DECK","p\u0061yload":{"deck\u005fid":"d"}})",
      " \t\r\n{\"type\" : \"TOGGLE_DECK\" ,\n\"payload\" : { \"deck_id\" : \"d\" } }\n ",
      R"( [ "TOGGLE_DECK" , { "deck_id" : "d" } ] )",
  };
  // The texts differ only in their envelope, so one expected string serves them all; the streamed
  // text identifies the one that failed.
  for (const char* text : texts) EXPECT_EQ(round_trip(text), toggle) << text;
}

// The deck kind {"cd":{}} is one of the few things accepted only when the payload comes first.
TEST(WsMessageRead, DeckKindWithEmptyObjectOnlyFromBufferedPayload) {
  // The inner `{}` stands where a unit value belongs. The same payload is used in both orders, so
  // the key order alone decides between acceptance and refusal.
  const char* payload = R"({"decks":[{"id":"d","name":"n","type":{"cd":{}}}]})";
  EXPECT_EQ(round_trip(payload_first("DECKS_CONFIG", payload)),
            R"({"type":"DECKS_CONFIG","payload":{"decks":[{"id":"d","name":"n","type":"cd"}]}})");
  // The payload starts at column 34 and the inner `{` is its 45th byte, at column 78. The error
  // names column 77, the colon before it, because the brace has been looked at but not yet
  // consumed.
  EXPECT_EQ(round_trip(type_first("DECKS_CONFIG", payload)), "!invalid type: map, expected unit at line 1 column 77");
}

// --- reading: refused --------------------------------------------------------------------------

TEST(WsMessageRead, RefusesWithTheExactError) {
  // The list must follow the declaration order of WsMessageType exactly. A new kind has to be
  // added here too, or every row about an unknown tag fails.
  const std::string one_of =
      "expected one of `PLAYING_UPDATE`, `DECK_CANDIDATES`, `DECKS_CONFIG`, `CONFIG_UPDATE`, `TOGGLE_DECK`, "
      "`GET_DECK_CANDIDATES`, `PLAY_TRACK`, `STOP_DECK`, `GET_DECKS_CONFIG`, `RESET_SESSION`, `START_RECORDING`, "
      "`STOP_RECORDING`, `SAVE_PLAYLIST`, `RECORDING_STATUS`, `SAVE_RESULT`";
  struct Row {
    std::string text;
    // Message and position as display() gives them, without the `!` that round_trip puts in front.
    // It is a std::string and not a literal because several rows join in one_of at run time.
    std::string error;
  };
  const Row rows[] = {
      // Not an envelope at all.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum WsMessage at line 1 column 1"},
      {R"("TOGGLE_DECK")",
       "invalid type: string \"TOGGLE_DECK\", expected adjacently tagged enum WsMessage at line 1 column 13"},
      {"null", "invalid type: null, expected adjacently tagged enum WsMessage at line 1 column 4"},
      // Missing and repeated envelope keys.
      {"{}", "missing field `type` at line 1 column 2"},
      {R"({"x":1})", "missing field `type` at line 1 column 7"},
      {R"({"payload":{}})", "missing field `type` at line 1 column 14"},
      {R"({"type":"GET_DECKS_CONFIG"})", "missing field `payload` at line 1 column 27"},
      {R"({"type":"RESET_SESSION","other":1})", "missing field `payload` at line 1 column 34"},
      {R"({"type":"PLAY_TRACK","type":"STOP_DECK","payload":{}})", "duplicate field `type` at line 1 column 27"},
      {R"({"type":"STOP_DECK","payload":{"deck_id":"d"},"type":"X"})", "duplicate field `type` at line 1 column 52"},
      {R"({"payload":{},"payload":{},"type":"RESET_SESSION"})", "duplicate field `payload` at line 1 column 23"},
      {R"({"type":"RESET_SESSION","payload":{},"payload" :{}})", "duplicate field `payload` at line 1 column 47"},
      {R"({"payload":{},"type":"RESET_SESSION","type":"RESET_SESSION"})", "duplicate field `type` at line 1 column 43"},
      // Tags.
      {R"({"type":"toggle_deck","payload":{"deck_id":"d"}})",
       "unknown variant `toggle_deck`, " + one_of + " at line 1 column 21"},
      {R"({"payload":{},"type":"NOPE"})", "unknown variant `NOPE`, " + one_of + " at line 1 column 27"},
      // An unknown tag fails at once, whatever follows it.
      {R"({"type":"NOPE",)", "unknown variant `NOPE`, " + one_of + " at line 1 column 14"},
      {R"({"type":5,"payload":{}})", "expected value at line 1 column 9"},
      {R"({"type":null,"payload":{}})", "expected value at line 1 column 9"},
      {R"({"type":["TOGGLE_DECK"],"payload":{}})", "expected value at line 1 column 9"},
      {R"({"type":{"TOGGLE_DECK":1},"payload":{}})", "invalid type: integer `1`, expected unit at line 1 column 24"},
      {R"({"type":{"TOGGLE_DECK":null,"x":null},"payload":{}})", "expected value at line 1 column 27"},
      {R"({"type":{},"payload":{}})", "expected value at line 1 column 10"},
      {R"({"type":{5:null},"payload":{}})",
       "invalid type: integer `5`, expected variant identifier at line 1 column 10"},
      {R"({"type":{"toggle_deck":null},"payload":{}})",
       "unknown variant `toggle_deck`, " + one_of + " at line 1 column 22"},
      // The array form.
      {"[]", "invalid length 0, expected adjacently tagged enum WsMessage at line 1 column 2"},
      {R"(["PLAY_TRACK"])", "invalid length 1, expected adjacently tagged enum WsMessage at line 1 column 14"},
      {R"(["PLAY_TRACK",{"track_id":"t1"},1])", "trailing characters at line 1 column 33"},
      {R"(["PLAY_TRACK",{"track_id":"t1"},])", "trailing comma at line 1 column 33"},
      {R"(["PLAY_TRACK",{"track_id":"t1"})", "EOF while parsing a list at line 1 column 31"},
      {R"([{"PLAY_TRACK":null},{"track_id":"t1"}])",
       "invalid type: map, expected variant identifier at line 1 column 1"},
      {R"([5,{}])", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
      {R"(["play_track",{}])", "unknown variant `play_track`, " + one_of + " at line 1 column 13"},
      {R"(["TOGGLE_DECK",["deck-1"]])",
       "invalid type: sequence, expected struct variant WsMessage::ToggleDeck at line 1 column 15"},
      // Payloads of the field kinds: objects only.
      {R"({"type":"GET_DECKS_CONFIG","payload":null})",
       "invalid type: null, expected struct variant WsMessage::GetDecksConfig at line 1 column 41"},
      {R"({"payload":null,"type":"GET_DECKS_CONFIG"})",
       "invalid type: null, expected struct variant WsMessage::GetDecksConfig at line 1 column 42"},
      {R"({"type":"RESET_SESSION","payload":[]})",
       "invalid type: sequence, expected struct variant WsMessage::ResetSession at line 1 column 34"},
      {R"({"type":"START_RECORDING","payload":"x"})",
       "invalid type: string \"x\", expected struct variant WsMessage::StartRecording at line 1 column 39"},
      {R"({"type":"TOGGLE_DECK","payload":["deck-1"]})",
       "invalid type: sequence, expected struct variant WsMessage::ToggleDeck at line 1 column 32"},
      {R"({"type":"TOGGLE_DECK","payload":{"deck_id":5}})",
       "invalid type: integer `5`, expected a string at line 1 column 44"},
      // From buffered content the error takes the envelope reader's position.
      {R"({"payload":{"deck_id":5},"type":"TOGGLE_DECK"})",
       "invalid type: integer `5`, expected a string at line 1 column 46"},
      {R"({"payload":{"deck_id":5},"type":"TOGGLE_DECK" , "x":1})",
       "invalid type: integer `5`, expected a string at line 1 column 46"},
      {"{\"payload\":{\"deck_id\":5},\"type\":\"TOGGLE_DECK\"\n\n}",
       "invalid type: integer `5`, expected a string at line 3 column 1"},
      {R"({"type":"PLAY_TRACK","payload":{"deck_id":"d"}})", "missing field `track_id` at line 1 column 46"},
      {R"({"payload":{"deck_id":"d"},"type":"PLAY_TRACK"})", "missing field `track_id` at line 1 column 47"},
      {R"({"type":"STOP_DECK","payload":{"deck_id":"a","deck_id":"b"}})",
       "duplicate field `deck_id` at line 1 column 54"},
      {R"({"payload":{"deck_id":"a","deck_id":"b"},"type":"STOP_DECK"})",
       "duplicate field `deck_id` at line 1 column 60"},
      {R"({"type":"RECORDING_STATUS","payload":{"is_recording":"yes"}})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 58"},
      {R"({"type":"RECORDING_STATUS","payload":{}})", "missing field `is_recording` at line 1 column 39"},
      {R"({"type":"SAVE_RESULT","payload":{"message":"m"}})", "missing field `success` at line 1 column 47"},
      {R"({"type":"SAVE_RESULT","payload":{"success":true,"message":null,"message":"x"}})",
       "duplicate field `message` at line 1 column 72"},
      {R"({"type":"SAVE_RESULT","payload":{"success":true,"message":5}})",
       "invalid type: integer `5`, expected a string at line 1 column 59"},
      {R"({"type":"PLAYING_UPDATE","payload":{}})", "missing field `tracks` at line 1 column 37"},
      {R"({"type":"PLAYING_UPDATE","payload":{"tracks":[5]}})",
       "invalid type: integer `5`, expected struct PlayingTrack at line 1 column 47"},
      {R"({"type":"DECKS_CONFIG","payload":{"decks":{}}})",
       "invalid type: map, expected a sequence at line 1 column 42"},
      {R"({"type":"DECKS_CONFIG","payload":{"decks":[{"id":"d","name":"n"}]}})",
       "missing field `type` at line 1 column 64"},
      {R"({"type":"DECK_CANDIDATES","payload":{}})", "missing field `deckId` at line 1 column 38"},
      {R"({"type":"DECK_CANDIDATES","payload":null})",
       "invalid type: null, expected struct DeckCandidates at line 1 column 40"},
      // After the message.
      {R"({"type":"GET_DECKS_CONFIG","payload":{}} {})", "trailing characters at line 1 column 42"},
      {R"({"type":"GET_DECKS_CONFIG","payload":{})", "EOF while parsing an object at line 1 column 39"},
      {R"({"type":"GET_DECKS_CONFIG","payload":{}}})", "trailing characters at line 1 column 41"},
      // Malformed JSON anywhere.
      {R"({"type":"RESET_SESSION","payload":{},})", "trailing comma at line 1 column 38"},
      {R"({"type" "RESET_SESSION"})", "expected `:` at line 1 column 9"},
      {R"({"type":"RESET_SESSION","payload":{"x":tru}})", "expected ident at line 1 column 43"},
  };
  // Comparing the full string pins the wording and the position together, and an accepted text
  // fails as well because its result lacks the `!`.
  for (const auto& row : rows) EXPECT_EQ(round_trip(row.text), "!" + row.error) << row.text;
}

// An object with `type` alone is never a message, not even for the kinds without fields.
TEST(WsMessageRead, EveryKindNeedsItsPayload) {
  // The bound relies on save_result being the last enumerator and on the values running from 0
  // without gaps. A kind declared after it would go unchecked until the bound is moved.
  for (int i = 0; i <= static_cast<int>(WsMessageType::save_result); ++i) {
    const std::string tag(ws_message_tag(static_cast<WsMessageType>(i)));
    const std::string text = R"({"type":")" + tag + R"("})";
    // The missing payload is noticed at the closing brace, the last byte of a one-line text, so
    // the column equals the size. For STOP_DECK the text is 20 bytes long and the error is at
    // column 20.
    EXPECT_EQ(round_trip(text), "!missing field `payload` at line 1 column " + std::to_string(text.size()));
  }
}

// Unknown keys of a payload read type first are only checked for form; held as buffered content
// they are read whole, so their numbers and escapes are checked too.
TEST(WsMessageRead, BufferedPayloadChecksValuesUnderUnknownKeys) {
  struct Row {
    const char* payload;
    // Expected only when the payload comes first; read type first, the same payload is accepted.
    const char* buffered_error;
  };
  const Row rows[] = {
      {R"({"x":1e400})", "number out of range at line 1 column 21"},
      {R"({"x":"\ud800"})", "unexpected end of hex escape at line 1 column 24"},
      {R"({"x":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 23"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    // The reset message has no fields, so the skipped key leaves no trace and the payload is
    // written as `{}`.
    EXPECT_EQ(round_trip(type_first("RESET_SESSION", row.payload)), R"({"type":"RESET_SESSION","payload":{}})");
    EXPECT_EQ(round_trip(payload_first("RESET_SESSION", row.payload)), std::string("!") + row.buffered_error);
  }
}

// --- the generic value of CONFIG_UPDATE -------------------------------------------------------------

TEST(WsMessageConfigUpdate, ObjectsComeOutInAscendingByteOrderLastDuplicateKept) {
  struct Row {
    const char* payload;
    const char* written;
  };
  // Byte order puts the empty key first, `Z` (0x5A) before `a` (0x61), and é (0xC3 0xA9) after `z`
  // (0x7A). A later duplicate replaces the earlier value whole, without merging: an object
  // followed by `[1]` leaves `[1]`. Sorting also applies to objects nested in arrays. In strings,
  // an escaped slash comes out plain and a surrogate pair becomes one four-byte UTF-8 character.
  const Row rows[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"customFonts":{},"backgroundColor":"#000","a":1,"Z":0})",
       R"({"Z":0,"a":1,"backgroundColor":"#000","customFonts":{}})"},
      {"{\"\xC3\xA9\":1,\"z\":2,\"\":3}", "{\"\":3,\"z\":2,\"\xC3\xA9\":1}"},
      {R"({"a":1,"b":0,"a":2})", R"({"a":2,"b":0})"},
      {R"({"a":{"x":1},"a":[1]})", R"({"a":[1]})"},
      {R"({"k":{"y":1,"x":[{"d":1,"c":2}]}})", R"({"k":{"x":[{"c":2,"d":1}],"y":1}})"},
      {R"(["a\u0041\n\/\"","\ud83d\ude00"])", "[\"aA\\n/\\\"\",\"\xF0\x9F\x98\x80\"]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    const std::string expected = std::string(R"({"type":"CONFIG_UPDATE","payload":)") + row.written + "}";
    // Direct reading and buffering are separate routes to the generic value, so both must give the
    // same key order and the same choice among duplicates.
    EXPECT_EQ(round_trip(type_first("CONFIG_UPDATE", row.payload)), expected);
    EXPECT_EQ(round_trip(payload_first("CONFIG_UPDATE", row.payload)), expected);
  }
}

TEST(WsMessageConfigUpdate, NumbersKeepTheirKindInShortestForm) {
  struct Row {
    const char* number;
    const char* written;
  };
  // The largest u64 and the smallest i64 stay exact integers; one step beyond either gives a
  // rounded double. A fraction or exponent makes a double even for a whole value, so `3e0` comes
  // back as `3.0`. `-0` also becomes a double, as an integer cannot keep the sign of zero. The
  // writer changes notation between 1e15 and 1e16 and between 0.00001 and 0.000001. A value too
  // small for a double, such as 1e-400, becomes zero and is no error.
  const Row rows[] = {
      {"0", "0"},
      {"100", "100"},
      {"-3", "-3"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      // Beyond the integer ranges a number is a double.
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"3.00", "3.0"},
      {"3e0", "3.0"},
      {"1E16", "1e+16"},
      {"1e15", "1000000000000000.0"},
      {"0.5", "0.5"},
      {"0.00001", "0.00001"},
      {"0.000001", "1e-6"},
      {"1.5e-7", "1.5e-7"},
      {"-0", "-0.0"},
      {"-0.0", "-0.0"},
      {"1e-400", "0.0"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"0.1", "0.1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    const std::string expected = std::string(R"({"type":"CONFIG_UPDATE","payload":[)") + row.written + "]}";
    // The number sits inside a one-element array, matching the brackets built into the expected
    // text above.
    const std::string payload = std::string("[") + row.number + "]";
    EXPECT_EQ(round_trip(type_first("CONFIG_UPDATE", payload)), expected);
    EXPECT_EQ(round_trip(payload_first("CONFIG_UPDATE", payload)), expected);
  }
  // Too large is an error where too small is not. A CONFIG_UPDATE value is kept, so the range is
  // checked even when the type comes first. The payload starts at column 35, and the five bytes of
  // 1e400 end at column 39.
  EXPECT_EQ(round_trip(type_first("CONFIG_UPDATE", "1e400")), "!number out of range at line 1 column 39");
}

// --- nesting ------------------------------------------------------------------------------------

std::string nested(std::size_t depth, const std::string& inner = "") {
  // Gives balanced arrays around the inner text: depth 2 with "1" gives `[[1]]`. With no inner
  // text the innermost array is empty.
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The envelope takes one of the 128 levels; at most 127 containers are open at once, so a
// payload may nest 126 deep in either key order.
TEST(WsMessageNesting, ConfigUpdateCountsAgainstOneLimitInEitherOrder) {
  // The three builders have the same signature, so their names convert to one function pointer
  // type and can share the list. A new form needs that signature to join it.
  for (auto make : {type_first, payload_first, array_form}) {
    // Envelope plus 126 arrays makes 127 open containers, the deepest accepted case; one more
    // array below must fail.
    EXPECT_EQ(round_trip(make("CONFIG_UPDATE", nested(126))),
              R"({"type":"CONFIG_UPDATE","payload":)" + nested(126) + "}");
    const std::string too_deep = make("CONFIG_UPDATE", nested(127));
    // find gives the zero-based index of the payload's first bracket, so its column is index + 1
    // and that of the 127th is index + 127. Type first this is 34 + 127 = 161, payload first 11 +
    // 127 = 138. In the array form the envelope's own bracket is followed by a quote, so `[[`
    // still matches at the payload.
    const std::size_t bracket = too_deep.find("[[") + 127;  // column of the payload's 127th `[`
    EXPECT_EQ(round_trip(too_deep), "!recursion limit exceeded at line 1 column " + std::to_string(bracket));
  }
}

TEST(WsMessageNesting, NoClientMessageOverflowsTheStack) {
  // Far more levels than the limit allows, so a reader that recursed once per level without
  // counting would be likely to exhaust the stack and end the whole test run, not just fail one
  // check.
  const std::string deep = nested(1'000'000);
  // Objects are tried as well as arrays, since both kinds of container must count against the
  // limit. The text opens `{"a":` 500,000 times around a single 1.
  const std::string deep_object = [] {
    std::string s;
    for (int i = 0; i < 500'000; ++i) s += R"({"a":)";
    s += "1";
    s += std::string(500'000, '}');
    return s;
  }();
  // Generic values and buffered payloads hold every level they read: the limit stops them.
  const std::string held[] = {
      type_first("CONFIG_UPDATE", deep),
      payload_first("CONFIG_UPDATE", deep),
      array_form("CONFIG_UPDATE", deep),
      type_first("CONFIG_UPDATE", deep_object),
      payload_first("CONFIG_UPDATE", deep_object),
      payload_first("DECKS_CONFIG", deep_object),
      payload_first("PLAYING_UPDATE", R"({"tracks":)" + deep + "}"),
  };
  for (const auto& text : held) {
    auto m = ws_message_from_json(text);
    // Guards the access to error() on the next line, which is only meaningful for a failed result.
    ASSERT_FALSE(m.has_value());
    // Compares the message without its position, because the column differs with the form and the
    // payload. Only the first 40 bytes are printed on failure, as the texts run to megabytes.
    EXPECT_EQ(m.error().message, "recursion limit exceeded") << text.substr(0, 40);
  }
  // Records stop at the first value of the wrong kind, long before any depth matters.
  const std::string refused[] = {
      type_first("PLAYING_UPDATE", R"({"tracks":)" + deep + "}"),
      type_first("DECK_CANDIDATES", nested(1'000'000, "\"deck\"")),
      std::string(1'000'000, '['),
      std::string(1'000'000, '{'),
  };
  // Only refusal is asserted, not which error it is. The two texts made of a single repeated
  // bracket are never closed, and they have no tag or key after the first one.
  for (const auto& text : refused) EXPECT_FALSE(ws_message_from_json(text).has_value()) << text.substr(0, 40);
}

// Values under unknown keys take no levels when read straight from the text; a buffered payload's
// do.
TEST(WsMessageNesting, UnknownKeysNestFreelyExceptInABufferedPayload) {
  const std::string deep = nested(100'000);
  // Puts the deep value under an unknown key inside the payload. The same text is accepted below
  // with the type first and refused when buffered.
  const std::string skipped = std::string(R"({"x":)") + deep + "}";
  EXPECT_EQ(round_trip(type_first("RESET_SESSION", skipped)), R"({"type":"RESET_SESSION","payload":{}})");
  // Covers unknown keys of the envelope itself, once before the type is known and once between
  // type and payload. Together they hold 200,000 levels, and neither counts against the limit.
  EXPECT_EQ(round_trip(R"({"x":)" + deep + R"(,"type":"STOP_RECORDING","y":)" + deep + R"(,"payload":{}})"),
            R"({"type":"STOP_RECORDING","payload":{}})");
  auto buffered = ws_message_from_json(payload_first("RESET_SESSION", skipped));
  ASSERT_FALSE(buffered.has_value());
  // The payload object opens at column 12 and the first array at column 17. Envelope and payload
  // object already take two levels, so the 126th array would be the 128th open container, and it
  // stands at column 17 + 125 = 142.
  EXPECT_EQ(buffered.error().display(), "recursion limit exceeded at line 1 column 142");
}

}  // namespace
}  // namespace tarvelo
