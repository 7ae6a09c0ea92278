/*
 * Checks the findings on three routes: playlists built in memory, JSON text and files on disk. One
 * JSON playlist that trips every check is paired with its exact expected result, and both are
 * reused by the text, nesting and file tests. Narrower cases start from a playlist without
 * findings and change just what the case is about, so an unexpected finding points at that change.
 * Comparisons cover whole results, so order, field paths and wording are all fixed here.
 */
#include "commands/playlist_validation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/files_test_support.h"
#include "commands/safe_file.h"
#include "core/system_error.h"
#include "json/json_value.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_bytes;

// One playlist that trips every check at least once, some twice, next to look-alikes that
// must not: a title of one space, a second track with only an artist, a filled start time.
constexpr std::string_view kEveryFinding = R"({
  "id": "", "name": "", "createdAt": "", "updatedAt": "",
  "tracks": [
    {"id": "a", "title": "", "artist": "", "deckId": "", "order": 0, "isPlaying": false,
     "playHistory": [{"startedAt": "2025-06-14T20:05:00.000Z"}, {"startedAt": ""}]},
    {"id": "", "title": "T", "artist": "", "deckId": "d", "order": 1, "isPlaying": false, "playHistory": []},
    {"id": "a", "title": "", "artist": "B", "deckId": "d", "order": 2, "isPlaying": false, "playHistory": []},
    {"id": "a", "title": " ", "artist": "", "deckId": "", "order": 3, "isPlaying": true,
     "playHistory": [{"startedAt": "", "endedAt": ""}]}
  ],
  "recordingStartTime": 1000,
  "recordingEndTime": 999
})";

// Errors and warnings are separate lists, each in the order the checks run, so the recording error
// follows the track errors although it comes from a playlist field. The id "a" is reported at
// positions 2 and 3 but not at 0, its first use. The track titled with one space gets no title
// warning, and the empty "endedAt" gets none either. A change to any message or to the check order
// must be repeated here.
constexpr std::string_view kEveryFindingResult =
    R"({"isValid":false,"errors":[)"
    R"({"errorType":"missingField","field":"id","message":"Playlist ID is missing"},)"
    R"({"errorType":"missingField","field":"tracks[0].deckId","message":"Track 1 has no deck assigned"},)"
    R"({"errorType":"missingField","field":"tracks[1].id","message":"Track 2 has no ID"},)"
    R"({"errorType":"invalidValue","field":"tracks[2].id","message":"Duplicate track ID: a"},)"
    R"({"errorType":"invalidValue","field":"tracks[3].id","message":"Duplicate track ID: a"},)"
    R"({"errorType":"missingField","field":"tracks[3].deckId","message":"Track 4 has no deck assigned"},)"
    R"({"errorType":"invalidValue","field":"recordingEndTime","message":"Recording end time is before start time"}],)"
    R"("warnings":[)"
    R"({"errorType":"warning","field":"name","message":"Playlist has no name"},)"
    R"({"errorType":"warning","field":"createdAt","message":"Creation date is missing"},)"
    R"({"errorType":"warning","field":"tracks[0].title","message":"Track 1 has no title or artist"},)"
    R"({"errorType":"warning","field":"tracks[0].playHistory[1].startedAt","message":"Track 1 play record 2 has no start time"},)"
    R"({"errorType":"warning","field":"tracks[3].playHistory[0].startedAt","message":"Track 4 play record 1 has no start time"}]})";

// Yields no findings by itself: the three texts that are checked are filled, and there are no
// tracks or recording times. `updatedAt` stays empty because no check looks at it.
Playlist sound_playlist() {
  Playlist p;
  p.id = "p";
  p.name = "Set";
  p.createdAt = "2025-06-14T20:00:00.000Z";
  return p;
}

// The defaults pass every track check, so a case spells out just the arguments it wants to break.
// Tracks built with the same id still count as duplicates of each other.
Track track(std::string id, std::string deck = "deck-1", std::string title = "Song", std::string artist = "Ana") {
  Track t;
  t.id = std::move(id);
  t.deckId = std::move(deck);
  t.title = std::move(title);
  t.artist = std::move(artist);
  return t;
}

ValidationError an_error(ValidationErrorType type, std::string field, std::string message) {
  return {type, std::move(field), std::move(message)};
}
// Fixes the type to `warning`, as the validator does for each entry in its warning list.
ValidationError a_warning(std::string field, std::string message) {
  return {ValidationErrorType::warning, std::move(field), std::move(message)};
}

// Compares the complete JSON text, so the names of the error types and the order of the keys are
// checked along with the findings.
TEST(ValidatePlaylist, ReportsEveryFindingInOrder) {
  EXPECT_EQ(validate_playlist_json(kEveryFinding), std::string(kEveryFindingResult));
}

TEST(ValidatePlaylist, Cases) {
  using enum ValidationErrorType;
  struct Case {
    std::string name;
    Playlist playlist;
    ValidationResult want;
  };
  std::vector<Case> cases;
  cases.push_back({"no tracks", sound_playlist(), {true, {}, {}}});
  {
    Playlist p = sound_playlist();
    // The checks ask whether a text is empty and do not trim it, so a single space is a name.
    p.name = " ";
    p.tracks = {track("x", "d", "", "")};
    cases.push_back({"warnings alone keep it valid; a blank name is not empty",
                     p,
                     {true, {}, {a_warning("tracks[0].title", "Track 1 has no title or artist")}}});
  }
  {
    Playlist p = sound_playlist();
    // The first "same" is accepted and the two after it are each reported. "Same" differs in case
    // and counts as a new id.
    p.tracks = {track("same"), track("same"), track("same"), track("Same")};
    cases.push_back({"three equal ids, compared by case",
                     p,
                     {false,
                      {an_error(invalid_value, "tracks[1].id", "Duplicate track ID: same"),
                       an_error(invalid_value, "tracks[2].id", "Duplicate track ID: same")},
                      {}}});
  }
  {
    Playlist p = sound_playlist();
    // Guards the rule that an empty id is reported as missing and never compared with the others.
    p.tracks = {track(""), track("")};
    cases.push_back({"two empty ids are missing, not repeated",
                     p,
                     {false,
                      {an_error(missing_field, "tracks[0].id", "Track 1 has no ID"),
                       an_error(missing_field, "tracks[1].id", "Track 2 has no ID")},
                      {}}});
  }
  {
    Playlist p = sound_playlist();
    // Both findings concern one track: a missing id does not cut short the remaining checks on it.
    p.tracks = {track("", "")};
    cases.push_back({"empty id before empty deck",
                     p,
                     {false,
                      {an_error(missing_field, "tracks[0].id", "Track 1 has no ID"),
                       an_error(missing_field, "tracks[0].deckId", "Track 1 has no deck assigned")},
                      {}}});
  }
  {
    Playlist p = sound_playlist();
    p.tracks.resize(12, track("ok"));
    // resize fills the vector with copies of one track, all with the id "ok". Without new ids, t0
    // to t11, eleven duplicate errors would drown the one this case expects.
    for (std::size_t i = 0; i < p.tracks.size(); ++i) p.tracks[i].id = "t" + std::to_string(i);
    p.tracks[11].deckId = "";
    // Ten records with a start time come before the empty one, so it sits at index 10 and the
    // message calls it record 11. Track index 11 likewise becomes "Track 12", which shows that
    // two-digit positions are written in full.
    p.tracks[11].playHistory = {{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}, {"e", {}}, {"f", {}},
                                {"g", {}}, {"h", {}}, {"i", {}}, {"j", {}}, {"", {}}};
    cases.push_back(
        {"positions past nine",
         p,
         {false,
          {an_error(missing_field, "tracks[11].deckId", "Track 12 has no deck assigned")},
          {a_warning("tracks[11].playHistory[10].startedAt", "Track 12 play record 11 has no start time")}}});
  }
  // Takes optionals so that a case can leave out either time, which is different from passing
  // zero.
  const auto recording = [](std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
    Playlist p = sound_playlist();
    p.recordingStartTime = start;
    p.recordingEndTime = end;
    return p;
  };
  const ValidationResult end_before_start{
      false, {an_error(invalid_value, "recordingEndTime", "Recording end time is before start time")}, {}};
  cases.push_back({"recording: equal times", recording(5000, 5000), {true, {}, {}}});
  cases.push_back({"recording: start only", recording(5000, std::nullopt), {true, {}, {}}});
  // A negative end is not an error in itself; without a start there is nothing to compare it with.
  cases.push_back({"recording: end only", recording(std::nullopt, -1), {true, {}, {}}});
  cases.push_back({"recording: end 1 ms early", recording(5000, 4999), end_before_start});
  // Read as an unsigned number, -1 would be the largest value and pass as later than 1.
  cases.push_back({"recording: compared as signed numbers", recording(1, -1), end_before_start});
  // The difference between these two does not fit in 64 bits, so a check that subtracted them
  // would overflow where a direct comparison does not.
  cases.push_back({"recording: extremes", recording(INT64_MAX, INT64_MIN), end_before_start});

  for (const auto& c : cases) EXPECT_EQ(validate_playlist(c.playlist), c.want) << c.name;
}

TEST(ValidatePlaylistJson, RefusesWhatTheReaderRefuses) {
  // In turn: no text at all, an object without members, an array in place of an object, a playlist
  // lacking its tracks, and an id of the wrong type. These fail in the reader, before any content
  // check runs.
  for (const std::string_view text : {std::string_view(""), std::string_view("{}"), std::string_view("[1, 2]"),
                                      std::string_view(R"({"id":"p","name":"n","createdAt":"c","updatedAt":"u"})"),
                                      std::string_view("{\"id\": 5}")}) {
    const auto answer = validate_playlist_json(text);
    // Stops the test here if a text is accepted, since reading error() from an answer that holds a
    // value is undefined.
    ASSERT_FALSE(answer) << text;
    EXPECT_EQ(answer.error(), "Invalid JSON format: " + playlist_from_json(text).error().display()) << text;
  }
}

// A member the record does not know is skipped however deep it nests, but a save call carries the
// playlist two levels down and is refused whole past the value tree's limit: validation must say
// no where the save would.
TEST(ValidatePlaylistJson, RefusesAPlaylistNestedTooDeepForASaveCall) {
  const auto with_extra = [](std::size_t levels) {
    std::string text(kEveryFinding);
    // Position 1 is just behind the opening brace, so the new member comes first and its comma
    // leads on to "id". With levels = 2 the text begins {"extra":[[]], and stays valid JSON.
    text.insert(1, "\"extra\":" + std::string(levels, '[') + std::string(levels, ']') + ",");
    return text;
  };
  // The playlist's own object is one level; the call's object and its "args" two more.
  const std::size_t deepest = kValueTreeNestingLimit - 3;
  // With a limit of 512 this is 509 arrays: 509 + 1 + 2 = 512, exactly at the limit. The findings
  // are the same as without the extra member, because the reader drops it.
  EXPECT_EQ(validate_playlist_json(with_extra(deepest)), std::string(kEveryFindingResult));
  // One level more is the first refusal, so the pair fixes the boundary. The 100000 levels show
  // that extreme depth also ends in the ordinary error, where code that recursed once per level
  // could run out of stack.
  for (const std::size_t levels : {deepest + 1, std::size_t{600}, std::size_t{100000}})
    EXPECT_EQ(validate_playlist_json(with_extra(levels)),
              std::unexpected(std::string("Invalid JSON format: nested deeper than 512 levels")))
        << levels;
}

TEST(LoadPlaylistValidated, AnswersThePlaylistWithItsFindingsOrAPrefixedError) {
  TempDir dir;
  write_bytes(dir / "every.json", std::string(kEveryFinding));
  write_bytes(dir / "broken.json", "{\"id\":");
  // Not UTF-8, because a quote follows the lead byte E9. The encoding is judged while the file is
  // read, so the error carries the "Cannot read file: " prefix and not the JSON one.
  write_bytes(dir / "latin1.json", "{\"id\":\"\xE9\"}");
  fs::create_directory(dir / "folder.json");

  const auto every = playlist_from_json(kEveryFinding);
  ASSERT_TRUE(every);
  // This playlist has errors, yet the answer is a success holding both parts: callers must look at
  // isValid and not merely at whether the call succeeded.
  EXPECT_EQ(load_playlist_validated((dir / "every.json").string()),
            "{\"playlist\":" + playlist_to_json(*every) + ",\"validation\":" + std::string(kEveryFindingResult) + "}");

  struct Case {
    std::string name;
    fs::path path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing", dir / "missing.json", "Cannot read file: " + system_error_text(ENOENT)},
      {"folder", dir / "folder.json", "Cannot read file: " + system_error_text(EISDIR)},
      {"not UTF-8", dir / "latin1.json", "Cannot read file: " + std::string(kInvalidUtf8Text)},
      {"broken", dir / "broken.json", "Invalid JSON format: " + playlist_from_json("{\"id\":").error().display()},
  };
  for (const auto& c : cases) EXPECT_EQ(load_playlist_validated(c.path.string()), std::unexpected(c.error)) << c.name;
  // The cases above build their expected text with this same function, so its wording is checked
  // once against a literal.
  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory");

  // Checks the form before it is turned into JSON: the playlist arrives unchanged next to its
  // findings, and being invalid does not make the load fail.
  const auto checked = load_playlist_checked(dir / "every.json");
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->first, *every);
  EXPECT_FALSE(checked->second.isValid);
}

}  // namespace
}  // namespace tarvelo
