/*
 * Drives the save, load and list commands against temporary folders and compares the answers, the
 * bytes on disk and the names left in the folder. Input is either a sample playlist saved through
 * the commands or raw bytes written straight to disk, which gives the reader layouts and damage
 * that a save would not produce. Failure tests walk a table of named cases whose expected texts
 * come from the system error function, the reader or shared constants. The final test runs the
 * list without free descriptors and captures what reaches the log callback.
 */
#include "commands/playlist_commands.h"

#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "commands/files_test_support.h"
#include "commands/safe_file.h"
#include "core/system_error.h"
#include "models/testing/sample_playlist.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using testing_support::entry_names;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

// The shared sample with one track played twice (the second play still open), its recording
// ending before it started.
Playlist friday_set() {
  Playlist p = testing::sample_playlist(1, 2);
  // The sample starts at 1735761600000, so this end lies before the start. Saving and loading must
  // carry it unchanged; reporting it is the job of validate_playlist.
  p.recordingEndTime = -5;
  return p;
}

TEST(PlaylistFiles, SaveThenLoadAnswersAnEqualPlaylist) {
  TempDir dir;
  const std::string path = (dir / "friday.json").string();
  const Playlist playlist = friday_set();
  ASSERT_EQ(save_playlist(playlist, path), "null");
  // The answer is compact JSON although the file is pretty-printed, so the two are compared
  // through the model's own writer and not byte for byte with the file.
  EXPECT_EQ(load_playlist(path), playlist_to_json(playlist));
  EXPECT_EQ(read_playlist_file(path), playlist);

  const std::string file = read_bytes(path);
  EXPECT_TRUE(
      file.starts_with("{\n  \"id\": \"5b0f9d1e-6c2a-4c1e-9a3e-0d8f3f1b2a77\",\n  \"name\": \"Friday night set "
                       "\\\"live\\\" at the club\",\n"));
  // Each level indents by two spaces: a track's keys sit inside the playlist, the array and the
  // track, hence six, and the keys of a play record sit at ten.
  EXPECT_NE(file.find("\n      \"playHistory\": [\n        {\n          \"startedAt\": "), std::string::npos);
  // The text stops at the closing brace, with no newline after it.
  EXPECT_TRUE(file.ends_with("\n  \"recordingEndTime\": -5\n}"));
  // The target is the sole entry left, so a save may not leave a helper file beside it.
  EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"friday.json"});

  // A second save replaces the whole file, however much shorter.
  Playlist empty = playlist;
  empty.tracks.clear();
  empty.decks.reset();
  ASSERT_EQ(save_playlist(empty, path), "null");
  EXPECT_TRUE(read_bytes(path).ends_with(
      "\"tracks\": [],\n  \"recordingStartTime\": 1735761600000,\n  \"recordingEndTime\": -5\n}"));
  // Equality after the shorter save also shows that no tail of the longer text stayed behind,
  // which would make the file unreadable.
  EXPECT_EQ(read_playlist_file(path), empty);
}

// The keys come in another order, without whitespace, and "bpm" and "version" belong to no field.
// Loading and then saving therefore loses such members for good.
TEST(PlaylistFiles, LoadDropsUnknownKeysAndTakesAnyLayout) {
  TempDir dir;
  const fs::path path = dir / "compact.json";
  write_bytes(path, R"({"tracks":[],"updatedAt":"u","createdAt":"c","name":"n","id":"i","bpm":128,"version":null})");
  Playlist want;
  want.id = "i";
  want.name = "n";
  want.createdAt = "c";
  want.updatedAt = "u";
  EXPECT_EQ(load_playlist(path.string()), playlist_to_json(want));
  ASSERT_EQ(save_playlist(*read_playlist_file(path), path.string()), "null");
  EXPECT_EQ(read_bytes(path).find("bpm"), std::string::npos);
}

TEST(PlaylistFiles, LoadFailuresCarryTheSystemOrReaderText) {
  TempDir dir;
  write_bytes(dir / "empty.json", "");
  write_bytes(dir / "broken.json", R"({"id": "x",})");
  // In UTF-8 the byte E9 opens a three-byte sequence, but a quote follows it, so the text is
  // malformed although its JSON structure is complete.
  write_bytes(dir / "latin1.json", "{\"name\":\"caf\xE9\"}");
  fs::create_directory(dir / "folder.json");
  ::mkfifo((dir / "fifo.json").c_str(), 0600);
  struct Case {
    std::string name;
    fs::path path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing", dir / "missing.json", system_error_text(ENOENT)},
      {"empty", dir / "empty.json", playlist_from_json("").error().display()},
      {"broken", dir / "broken.json", playlist_from_json(R"({"id": "x",})").error().display()},
      {"not UTF-8", dir / "latin1.json", std::string(kInvalidUtf8Text)},
      {"folder", dir / "folder.json", system_error_text(EISDIR)},
      {"fifo", dir / "fifo.json", std::string(kNotRegularFileText)},
  };
  for (const auto& c : cases) EXPECT_EQ(load_playlist(c.path.string()), std::unexpected(c.error)) << c.name;
  // The expected texts above come from the same reader as the answers, so this checks separately
  // that they name a position.
  EXPECT_TRUE(playlist_from_json("").error().display().find(" at line 1 column ") != std::string::npos);
}

TEST(PlaylistFiles, SaveFailuresCarryTheSystemTextAndCreateNothing) {
  TempDir dir;
  fs::create_directory(dir / "folder.json");
  struct Case {
    std::string name;
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"folder missing", (dir / "new-folder" / "set.json").string(), system_error_text(ENOENT)},
      {"web address", "https://example.com/sets/friday.json", system_error_text(ENOENT)},
      {"a folder", (dir / "folder.json").string(), system_error_text(EISDIR)},
  };
  for (const auto& c : cases) EXPECT_EQ(save_playlist(friday_set(), c.path), std::unexpected(c.error)) << c.name;
  // With no scheme handling, the address is a relative path whose first folder would be "https:".
  // This checks that the save did not create that folder in the working directory.
  EXPECT_FALSE(fs::exists("https:"));
  EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"folder.json"});
  EXPECT_TRUE(fs::is_empty(dir / "folder.json"));
}

TEST(RecentPlaylists, ListsReadablePlaylistsInOrderAndSkipsTheRest) {
  TempDir dir;
  const std::string a = (dir / "a.json").string();
  const std::string unnamed = (dir / "unnamed.json").string();
  Playlist named = friday_set();
  named.name = "Nuit \"blanche\" \xE2\x99\xAB";
  ASSERT_EQ(save_playlist(named, a), "null");
  Playlist no_name = friday_set();
  no_name.name = "";
  ASSERT_EQ(save_playlist(no_name, unnamed), "null");
  write_bytes(dir / "notes.json", "not json");
  fs::create_directory(dir / "folder.json");
  ::mkfifo((dir / "fifo.json").c_str(), 0600);

  struct Case {
    std::string name;
    std::vector<std::string> paths;
    std::string want;
  };
  // Quotes in the name are escaped while the UTF-8 note sign passes through as it is. The path is
  // pasted in unescaped, so it must hold no character that JSON escapes.
  const std::string a_entry = "[\"" + a + "\",\"Nuit \\\"blanche\\\" \xE2\x99\xAB\"]";
  const std::vector<Case> cases = {
      {"nothing", {}, "[]"},
      {"missing, valid, not JSON, valid again",
       {(dir / "missing.json").string(), a, (dir / "notes.json").string(), a},
       "[" + a_entry + "," + a_entry + "]"},
      {"empty name", {unnamed}, "[[\"" + unnamed + "\",\"\"]]"},
      {"folder, fifo and empty path skipped",
       {(dir / "folder.json").string(), (dir / "fifo.json").string(), "", unnamed},
       "[[\"" + unnamed + "\",\"\"]]"},
  };
  // Path `a` appears twice in the second case and is listed twice: the list keeps duplicates and
  // leaves out just the unreadable entries between them.
  for (const auto& c : cases) EXPECT_EQ(list_recent_playlists(c.paths), c.want) << c.name;
}

// A playlist that could not be read for want of descriptors is left out (the list never fails),
// but the log says so: only then, not for the paths that lead to no playlist.
TEST(RecentPlaylists, AFileRefusedForWantOfDescriptorsIsLogged) {
  TempDir dir;
  const std::string a = (dir / "a.json").string();
  ASSERT_EQ(save_playlist(friday_set(), a), "null");
  write_bytes(dir / "notes.json", "not json");
  std::vector<std::string> logged;
  logged.reserve(1);
  const RefusalLog log = [&](std::string_view message, std::string_view details) {
    logged.push_back(std::string(message) + " - " + std::string(details));
  };
  EXPECT_EQ(list_recent_playlists({(dir / "missing.json").string(), (dir / "notes.json").string()}, log), "[]");
  EXPECT_TRUE(logged.empty());
  CommandAnswer listed;
  {
    // The guard lives for this block alone, so the checks below run after its destructor. `listed`
    // is declared outside to outlast it.
    const testing_support::DescriptorsUsedUp used_up;
    listed = list_recent_playlists({a}, log);
  }
  EXPECT_EQ(listed, "[]");
  EXPECT_EQ(logged, std::vector<std::string>{"Could not read a recent playlist - " + a + ": Too many open files"});
}

}  // namespace
}  // namespace tarvelo
