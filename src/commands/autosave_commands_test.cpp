/*
 * Runs the four autosave commands on real files under a data home and compares both the answer and
 * what is left on disk. The tests go from the exact form of a saved file, through loading it back,
 * to files that cannot be read, moved or replaced. A fixed clock makes the stamp in the record and
 * the name of a set-aside file predictable. Expected parse errors come from the record reader and
 * system errors from the errno text, so what the tests pin is the prefix and suffix the commands
 * add around them.
 */
#include "commands/autosave_commands.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/files_test_support.h"
#include "commands/safe_file.h"
#include "core/system_error.h"
#include "json/json_record.h"
#include "models/autosave.h"
#include "models/testing/sample_playlist.h"
#include "json/json_value.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing_support::DataHome;
using testing_support::entry_names;
using testing_support::exit_status_of_child;
using testing_support::read_bytes;
using testing_support::ScopedEnv;
using testing_support::write_bytes;

// Answers the same instant however often it is called, so stamps and set-aside names can be
// spelled out in the expectations.
SystemClock fixed_clock(system_clock::time_point at) {
  return [at] { return at; };
}

// The fraction ends in two zeros on purpose of the check: the stamp must show the full nine
// digits, ".418529300", and not a shortened ".4185293". A set-aside name drops the fraction and
// reads 20250614T210733Z.
const system_clock::time_point kSaveTime = system_clock::time_point(sys_days{year{2025} / June / 14}) + hours{21} +
                                           minutes{7} + seconds{33} + nanoseconds{418529300};

// The shared sample cut to one track with one open play; the record's optional parts (version,
// end time) left out, and an empty deck list.
Playlist small_set() {
  Playlist p = testing::sample_playlist(1, 1);
  p.version.reset();
  // An empty list is still a value, so the file shows "decks": [], while the two members that are
  // reset leave no key at all.
  p.decks = std::vector<Deck>{};
  p.recordingEndTime.reset();
  return p;
}

// The autosave file, spelled out by hand.
constexpr std::string_view kSmallSetFile = R"json({
  "playlist": {
    "id": "5b0f9d1e-6c2a-4c1e-9a3e-0d8f3f1b2a77",
    "name": "Friday night set \"live\" at the club",
    "createdAt": "2025-01-01T20:00:00.000Z",
    "updatedAt": "2025-01-02T03:59:59.999Z",
    "tracks": [
      {
        "id": "track-0-0b7e2c44-91d3-4f0a-8f55-3c9e5f1d2e10",
        "title": "Track title number 0 (Extended Mix)",
        "artist": "Artist 0 & Friends",
        "imageUrl": "https://images.example.invalid/covers/0.jpg",
        "trackUrl": "https://music.example.invalid/t/0",
        "deckId": "deck-1",
        "order": 1,
        "isPlaying": true,
        "playHistory": [
          {
            "startedAt": "2025-01-01T20:00:00.000Z"
          }
        ]
      }
    ],
    "decks": [],
    "recordingStartTime": 1735761600000
  },
  "originalPath": "C:\\Users\\dj\\Music\\friday.json",
  "savedAt": "2025-06-14T21:07:33.418529300+00:00"
})json";

// Comparing the whole file fixes the key order, the two-space indentation, the escaping of quotes
// and backslashes, and the absence of a newline after the last brace.
TEST(SaveAutosave, WritesTheFileFormByteForByte) {
  DataHome home;
  ASSERT_EQ(save_autosave(home.folders(), small_set(), "C:\\Users\\dj\\Music\\friday.json", fixed_clock(kSaveTime)),
            "null");
  EXPECT_EQ(read_bytes(home.app_dir() / "autosave.json"), kSmallSetFile);
  // A single entry also shows that writing leaves no helper file beside the autosave.
  EXPECT_EQ(entry_names(home.app_dir()), std::vector<std::string>{"autosave.json"});
}

TEST(SaveAutosave, WritesTheOriginalPathAsGiven) {
  struct Case {
    std::string name;
    std::optional<std::string> original_path;
    // The expected text begins and ends with a newline, so a match covers the full line with its
    // indentation and comma, not just a part of the value.
    std::string line;
  };
  // No path and an empty path must stay apart: the first is written as null, the second as "". The
  // path is not checked or normalised either, so a web address goes in unchanged and a line break
  // becomes the two characters \n.
  const std::vector<Case> cases = {
      {"none", std::nullopt, "\n  \"originalPath\": null,\n"},
      {"empty text", "", "\n  \"originalPath\": \"\",\n"},
      {"web address", "https://example.com/set.json", "\n  \"originalPath\": \"https://example.com/set.json\",\n"},
      {"quotes and controls", "a\"b\n", "\n  \"originalPath\": \"a\\\"b\\n\",\n"},
  };
  for (const auto& c : cases) {
    DataHome home;
    ASSERT_EQ(save_autosave(home.folders(), small_set(), c.original_path, fixed_clock(kSaveTime)), "null") << c.name;
    EXPECT_NE(read_bytes(home.app_dir() / "autosave.json").find(c.line), std::string::npos) << c.name;
  }
}

TEST(SaveAutosave, StampsTheClockTimeAndLoadsBackTheSameRecord) {
  DataHome home;
  const std::vector<std::pair<system_clock::time_point, std::string>> times = {
      {system_clock::time_point(sys_days{year{2025} / January / 1}), "2025-01-01T00:00:00+00:00"},
      {system_clock::time_point(sys_days{year{2025} / January / 1}) + milliseconds{5}, "2025-01-01T00:00:00.005+00:00"},
      {system_clock::time_point(sys_days{year{2025} / January / 1}) + microseconds{5},
       "2025-01-01T00:00:00.000005+00:00"},
      {kSaveTime, "2025-06-14T21:07:33.418529300+00:00"},
  };
  for (const auto& [time, saved_at] : times) {
    ASSERT_EQ(save_autosave(home.folders(), small_set(), "/music/friday.json", fixed_clock(time)), "null");
    const AutosaveData want{small_set(), "/music/friday.json", saved_at};
    // The file is pretty-printed but the answer is compact JSON, so the comparison is with the
    // record written compactly, not with the bytes on disk.
    EXPECT_EQ(load_autosave(home.folders()), autosave_to_json(want));
  }
}

TEST(SaveAutosave, TheSystemClockGivesAWellFormedTime) {
  DataHome home;
  ASSERT_EQ(save_autosave(home.folders(), small_set(), std::nullopt), "null");
  const auto record = autosave_from_json(read_bytes(home.app_dir() / "autosave.json"));
  ASSERT_TRUE(record);
  const std::string& at = record->savedAt;
  ASSERT_TRUE(at.ends_with("+00:00")) << at;
  // The pattern without a fraction has 25 characters, so what remains is the fraction with its
  // dot: 0, or 4, 7 or 10 for three, six or nine digits. The real clock decides which one appears,
  // so the test accepts each of them.
  const std::size_t fraction = at.size() - std::string("2025-06-14T21:07:33+00:00").size();
  EXPECT_TRUE(fraction == 0 || fraction == 4 || fraction == 7 || fraction == 10) << at;
}

TEST(SaveAutosave, KeepsOnlyWhatThePlaylistRecordKnows) {
  DataHome home;
  // The input carries one key the record does not know and one optional member given as null.
  // Neither may reach the file: the null is treated as absent and is not written back as null.
  const auto received = read_value<PlaylistKind>(parse_value_tree(
      R"({"id":"p","name":"n","createdAt":"c","updatedAt":"u","tracks":[],"mood":"happy","version":null})"));
  ASSERT_TRUE(received);
  ASSERT_EQ(save_autosave(home.folders(), *received, std::nullopt, fixed_clock(kSaveTime)), "null");
  const std::string file = read_bytes(home.app_dir() / "autosave.json");
  EXPECT_EQ(file.find("mood"), std::string::npos);
  EXPECT_EQ(file.find("version"), std::string::npos);
}

TEST(AutosaveCommands, WithNoFileNothingIsAnErrorAndTheFolderIsCreated) {
  // The default clock argument is not part of a function's type, so load_autosave needs a lambda
  // to fit the one-parameter pointer; the other two fit as they are.
  const std::vector<std::pair<std::string, CommandAnswer (*)(const AppFolders&)>> commands = {
      {"load_autosave", [](const AppFolders& f) { return load_autosave(f); }},
      {"has_autosave", has_autosave},
      {"delete_autosave", delete_autosave}};
  const std::vector<std::string> answers = {"null", "false", "null"};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // A new home for each command means that each has to create the folder itself and cannot lean
    // on the one before.
    DataHome home;
    EXPECT_EQ(commands[i].second(home.folders()), answers[i]) << commands[i].first;
    EXPECT_TRUE(fs::is_directory(home.app_dir())) << commands[i].first;
    EXPECT_TRUE(fs::is_empty(home.app_dir())) << commands[i].first;
  }
}

// The autosave may be the only copy of a set: a file that cannot be read is moved to a name of
// its own, bytes whole, so that the session's next save cannot write over it.
TEST(AutosaveCommands, ADamagedFileIsReportedAndSetAsideWhole) {
  struct Case {
    std::string name;
    std::string bytes;
    // The error without its ending; the loop adds "; kept as" and the new name.
    std::string load_error;
  };
  // The first three inputs are valid UTF-8 and fail in the record reader, hence "Failed to parse".
  // The byte FF can never occur in UTF-8, so the last one fails before parsing and is reported as
  // "Failed to read".
  const std::vector<Case> cases = {
      {"not JSON", "autosave?", "Failed to parse autosave: " + autosave_from_json("autosave?").error().display()},
      {"empty", "", "Failed to parse autosave: " + autosave_from_json("").error().display()},
      {"no savedAt", R"({"playlist":{"id":"","name":"","createdAt":"","updatedAt":"","tracks":[]}})",
       "Failed to parse autosave: " +
           autosave_from_json(R"({"playlist":{"id":"","name":"","createdAt":"","updatedAt":"","tracks":[]}})")
               .error()
               .display()},
      {"not UTF-8", "{\"savedAt\":\"\xFF\"}", "Failed to read autosave: " + std::string(kInvalidUtf8Text)},
  };
  const std::string kept = "autosave-unreadable-20250614T210733Z.json";
  for (const auto& c : cases) {
    DataHome home;
    fs::create_directories(home.app_dir());
    const fs::path file = home.app_dir() / "autosave.json";
    write_bytes(file, c.bytes);
    EXPECT_EQ(has_autosave(home.folders()), "true") << c.name;
    EXPECT_EQ(load_autosave(home.folders(), fixed_clock(kSaveTime)),
              std::unexpected(c.load_error + "; kept as " + kept))
        << c.name;
    EXPECT_EQ(entry_names(home.app_dir()), std::vector<std::string>{kept}) << c.name;
    EXPECT_EQ(read_bytes(home.app_dir() / kept), c.bytes) << c.name;
    EXPECT_EQ(has_autosave(home.folders()), "false") << c.name;
    // A later save and delete work on the autosave name alone, so the kept copy must still hold
    // its bytes after both.
    ASSERT_EQ(save_autosave(home.folders(), small_set(), std::nullopt, fixed_clock(kSaveTime)), "null") << c.name;
    EXPECT_EQ(delete_autosave(home.folders()), "null") << c.name;
    EXPECT_EQ(read_bytes(home.app_dir() / kept), c.bytes) << c.name;
  }
}

// Failing to open a file says nothing about what it holds: it keeps its name, so that the set in
// it is offered again, and loads once it can be read. Run under an ordinary identity, in a child:
// root opens any file, and the limits and identity must not touch the test process.
TEST(AutosaveCommands, AFileThatCannotBeOpenedKeepsItsNameAndLoadsOnceItCan) {
  constexpr uid_t kUser = 65534;
  const bool root = ::geteuid() == 0;
  // Makes the file unreadable for the child; answers what makes it readable again.
  using Block = std::function<std::function<void()>(const fs::path& file)>;
  struct Case {
    std::string name;
    // The errno whose system text the refused load has to end with.
    int err;
    Block block;
  };
  const std::vector<Case> cases = {
      {"no descriptor left", EMFILE,
       [](const fs::path&) -> std::function<void()> {
         // A low limit keeps the number of descriptors to use up small. It stays in force for the
         // rest of the child, so room returns only when the held ones are closed.
         const rlimit low{32, 32};
         ::setrlimit(RLIMIT_NOFILE, &low);
         std::vector<int> held;
         // Opens until the system refuses, which leaves no free descriptor for the load that
         // follows.
         for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
         return [held] {
           for (const int fd : held) ::close(fd);
         };
       }},
      {"mode 000", EACCES,
       [](const fs::path& file) -> std::function<void()> {
         ::chmod(file.c_str(), 0);
         return [file] { ::chmod(file.c_str(), 0600); };
       }},
  };
  for (const auto& c : cases) {
    DataHome home;
    ASSERT_EQ(save_autosave(home.folders(), small_set(), std::nullopt, fixed_clock(kSaveTime)), "null");
    const fs::path file = home.app_dir() / "autosave.json";
    // Under root the child gives up its identity, so it must be able to pass through the home and
    // must own the file to change its mode. Owning the folder matters too: a wrong move aside
    // would then succeed and be noticed, instead of being stopped by permissions.
    if (root) {
      ::chmod(home.root().c_str(), 0755);
      for (const auto& path : {home.app_dir(), file}) ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0);
    }
    const std::string saved = read_bytes(file);
    const std::string want =
        autosave_to_json(AutosaveData{small_set(), std::nullopt, "2025-06-14T21:07:33.418529300+00:00"});
    // The child reports through its exit status: 2 for a failed change of identity, 3 for a wrong
    // error, 4 for a wrong presence answer, 5 for a second load that does not give the record.
    const int status = exit_status_of_child([&] {
      // The group goes first, because after setuid the process no longer has the right to change
      // it.
      if (root && (::setgid(kUser) != 0 || ::setuid(kUser) != 0)) return 2;
      const auto readable_again = c.block(file);
      const auto refused = load_autosave(home.folders(), fixed_clock(kSaveTime));
      // Asked while the file is still blocked: presence must be answered even when the file cannot
      // be opened.
      const auto present = has_autosave(home.folders());
      readable_again();
      if (refused != std::unexpected("Failed to read autosave: " + system_error_text(c.err))) {
        std::fprintf(stderr, "%s: %s\n", c.name.c_str(), refused ? refused->c_str() : refused.error().c_str());
        return 3;
      }
      if (present != "true") return 4;
      return load_autosave(home.folders(), fixed_clock(kSaveTime)) == want ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(entry_names(home.app_dir()), std::vector<std::string>{"autosave.json"}) << c.name;
    EXPECT_EQ(read_bytes(file), saved) << c.name;
  }
}

// The clock stands still, so all three loads want the same name. The first gets it plain, the
// second gets "-2" and the third "-3", each with its own bytes.
TEST(AutosaveCommands, ASetAsideFileNeverReplacesOneKeptBefore) {
  DataHome home;
  fs::create_directories(home.app_dir());
  const fs::path file = home.app_dir() / "autosave.json";
  for (const std::string bytes : {"first", "second", "third"}) {
    write_bytes(file, bytes);
    EXPECT_FALSE(load_autosave(home.folders(), fixed_clock(kSaveTime))) << bytes;
  }
  EXPECT_EQ(read_bytes(home.app_dir() / "autosave-unreadable-20250614T210733Z.json"), "first");
  EXPECT_EQ(read_bytes(home.app_dir() / "autosave-unreadable-20250614T210733Z-2.json"), "second");
  EXPECT_EQ(read_bytes(home.app_dir() / "autosave-unreadable-20250614T210733Z-3.json"), "third");
  EXPECT_FALSE(fs::exists(file));
}

TEST(AutosaveCommands, ADamagedFileThatCannotBeMovedStaysAndSaysWhy) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into a read-only folder";
  DataHome home;
  fs::create_directories(home.app_dir());
  const fs::path file = home.app_dir() / "autosave.json";
  write_bytes(file, "autosave?");
  // Renaming changes the folder's entries, so it needs write permission on the folder and not on
  // the file. The file itself stays readable, and the load gets as far as the parse error.
  fs::permissions(home.app_dir(), fs::perms::owner_write, fs::perm_options::remove);
  const auto answer = load_autosave(home.folders(), fixed_clock(kSaveTime));
  fs::permissions(home.app_dir(), fs::perms::owner_write, fs::perm_options::add);
  // The parse error still comes first; the reason for the failed move takes the place of "; kept
  // as" and the name.
  EXPECT_EQ(answer, std::unexpected("Failed to parse autosave: " + autosave_from_json("autosave?").error().display() +
                                    "; it could not be set aside: " + system_error_text(EACCES)));
  EXPECT_EQ(read_bytes(file), "autosave?");
}

// A folder opens but cannot be read as a file, so it counts as unreadable and is not moved aside.
// The three commands share the system text and differ in their prefix.
TEST(AutosaveCommands, AFolderNamedLikeTheFileIsRefusedWithTheSystemText) {
  DataHome home;
  fs::create_directories(home.app_dir() / "autosave.json");
  EXPECT_EQ(has_autosave(home.folders()), "true");
  EXPECT_EQ(load_autosave(home.folders()), std::unexpected("Failed to read autosave: " + system_error_text(EISDIR)));
  EXPECT_EQ(delete_autosave(home.folders()),
            std::unexpected("Failed to delete autosave: " + system_error_text(EISDIR)));
  EXPECT_EQ(save_autosave(home.folders(), small_set(), std::nullopt, fixed_clock(kSaveTime)),
            std::unexpected("Failed to write autosave: " + system_error_text(EISDIR)));
  EXPECT_TRUE(fs::is_directory(home.app_dir() / "autosave.json"));
}

// A plain open of a FIFO for reading waits until a writer appears, and none ever does here. Load
// and save must therefore refuse it as not a regular file, while delete can remove the entry
// without opening it.
TEST(AutosaveCommands, AFifoNamedLikeTheFileNeverHangs) {
  DataHome home;
  fs::create_directories(home.app_dir());
  ASSERT_EQ(::mkfifo((home.app_dir() / "autosave.json").c_str(), 0600), 0);
  EXPECT_EQ(has_autosave(home.folders()), "true");
  EXPECT_EQ(load_autosave(home.folders()),
            std::unexpected("Failed to read autosave: " + std::string(kNotRegularFileText)));
  EXPECT_EQ(save_autosave(home.folders(), small_set(), std::nullopt, fixed_clock(kSaveTime)),
            std::unexpected("Failed to write autosave: " + std::string(kNotRegularFileText)));
  EXPECT_EQ(delete_autosave(home.folders()), "null");
  EXPECT_FALSE(fs::exists(home.app_dir() / "autosave.json"));
}

TEST(AutosaveCommands, AllFailWithTheFolderErrorAndWriteNothing) {
  DataHome home;
  write_bytes(home.root() / "com.tarvelo.app", "a file where the folder belongs");
  const std::vector<std::pair<std::string, std::function<CommandAnswer(const AppFolders&)>>> commands = {
      {"save_autosave",
       [](const AppFolders& f) { return save_autosave(f, small_set(), std::nullopt, fixed_clock(kSaveTime)); }},
      {"load_autosave", [](const AppFolders& f) { return load_autosave(f); }},
      {"delete_autosave", delete_autosave},
      {"has_autosave", has_autosave},
  };
  for (const auto& [name, command] : commands) {
    {
      // With both variables unset there is no place to derive a data folder from. The inner block
      // ends their scope before the second check, which uses the home's own folders.
      ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
      ScopedEnv no_home("HOME", std::nullopt);
      EXPECT_EQ(command(app_folders_from_environment()), std::unexpected(std::string("unknown path"))) << name;
    }
    // The folder cannot be made where a file stands: the system's own text, with no prefix.
    EXPECT_EQ(command(home.folders()), std::unexpected(system_error_text(ENOTDIR))) << name;
  }
  EXPECT_EQ(read_bytes(home.root() / "com.tarvelo.app"), "a file where the folder belongs");
}

}  // namespace
}  // namespace tarvelo
