/*
 * Checks the configuration commands against real files: the default answer, loading good and bad
 * files, saving, and the choice of the data folder. The default configuration and a minimal file
 * are spelled out by hand, while expected errors come from the reader or the system text. As the
 * commands add no prefix, those texts must match exactly.
 */
#include "commands/config_commands.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/files_test_support.h"
#include "commands/safe_file.h"
#include "core/system_error.h"
#include "json/json_writer.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using testing_support::DataHome;
using testing_support::entry_names;
using testing_support::read_bytes;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_bytes;

// The default configuration, spelled out once by hand.
constexpr std::string_view kDefaultConfigJson =
    R"({"language":"fr","theme":"system","decks":[)"
    R"({"id":"deck-1","name":"Vinyl 1","type":"vinyl","order":1},)"
    R"({"id":"deck-2","name":"Vinyl 2","type":"vinyl","order":2}],"overlay":{)"
    R"("backgroundColor":"#000000","backgroundOpacity":70,"textColor":"#ffffff","fontFamily":"sans-serif",)"
    R"("fontSize":18,"titleFontFamily":"sans-serif","titleFontSize":18,"titleColor":"#ffffff",)"
    R"("titleStrokeColor":"#000000","titleItalic":false,"artistFontFamily":"sans-serif","artistFontSize":15,)"
    R"("artistColor":"#cccccc","artistStrokeColor":"#000000","artistItalic":false,"elementsPosition":"right",)"
    R"("textAlign":"left","stackDirection":"down","animation":"fade","animationDuration":500,"elementSize":60,)"
    R"("showDeckBadge":true,"deckBadgeIconColor":"#ffffff","deckBadgeTextColor":"#ffffff","showQrCode":true,)"
    R"("showImage":true,"paddingTop":8,"paddingBottom":8,"paddingLeft":12,"paddingRight":12,)"
    R"("borderTopLeftRadius":4,"borderTopRightRadius":4,"borderBottomLeftRadius":4,"borderBottomRightRadius":4},)"
    R"("websocketPort":9876,"recentPlaylists":[],"sidebarCollapsed":false,"autoSaveInterval":30})";

// The smallest file the reader takes: every member it cannot complete itself.
constexpr std::string_view kMinimalConfigFile = R"({
  "language": "ja",
  "decks": [],
  "overlay": {"backgroundColor": "#111111", "textColor": "#222222", "fontFamily": "serif", "fontSize": 20,
              "animation": "slide", "animationDuration": 300, "elementSize": 50, "showDeckBadge": false,
              "showQrCode": false, "showImage": false},
  "websocketPort": 9000,
  "recentPlaylists": ["/music/a.json"],
  "futureSetting": {"kept": false}
})";

// The text is compared whole, so a changed default, a renamed key or a different order of members
// fails here.
TEST(DefaultConfig, HoldsTheDocumentedValues) { EXPECT_EQ(config_to_json(default_config()), kDefaultConfigJson); }

TEST(LoadConfig, AnswersTheDefaultWhileNoFileExistsAndWritesNothing) {
  DataHome home;
  EXPECT_EQ(load_config(home.folders()), std::string(kDefaultConfigJson));
  EXPECT_TRUE(fs::is_directory(home.app_dir()));
  EXPECT_TRUE(fs::is_empty(home.app_dir()));
}

TEST(LoadConfig, AnswersTheRecordReadOrTheErrorAndLeavesTheFileAsItWas) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: make "config.json" a folder
    // Either the compact JSON of the record or the error text, in the same form as the command's
    // answer.
    std::expected<std::string, std::string> want;
  };
  // What the reader should make of the minimal file: members absent there, such as the theme and
  // the autosave interval, keep their defaults.
  Config completed = default_config();
  completed.language = Language::ja;
  completed.decks = {};
  // Built anew rather than changed in place, so members not named here take the defaults of the
  // overlay type itself, not values set by default_config.
  completed.overlay = OverlayConfig{.backgroundColor = "#111111",
                                    .textColor = "#222222",
                                    .fontFamily = "serif",
                                    .fontSize = 20,
                                    .animation = Animation::slide,
                                    .animationDuration = 300,
                                    .elementSize = 50,
                                    .showDeckBadge = false,
                                    .showQrCode = false,
                                    .showImage = false};
  completed.websocketPort = 9000;
  completed.recentPlaylists = {"/music/a.json"};

  // The byte E9 opens a three-byte sequence in UTF-8, but a quote follows it, so that text is
  // refused before it is parsed. The case without file content puts a folder in the file's place
  // and expects the system's text for reading one.
  const std::vector<Case> cases = {
      {"members the reader completes, unknown key dropped", std::string(kMinimalConfigFile), config_to_json(completed)},
      {"empty file", "", std::unexpected(config_from_json("").error().display())},
      {"not JSON", "theme = dark", std::unexpected(config_from_json("theme = dark").error().display())},
      {"no language", R"({"decks":[]})", std::unexpected(config_from_json(R"({"decks":[]})").error().display())},
      {"not UTF-8", "{\"language\":\"fr\xE9\"}", std::unexpected(std::string(kInvalidUtf8Text))},
      {"a folder", std::nullopt, std::unexpected(system_error_text(EISDIR))},
  };
  for (const auto& c : cases) {
    DataHome home;
    fs::create_directories(home.app_dir());
    const fs::path file = home.app_dir() / "config.json";
    if (c.file)
      write_bytes(file, *c.file);
    else
      fs::create_directory(file);
    EXPECT_EQ(load_config(home.folders()), c.want) << c.name;
    // A bad file is neither moved nor rewritten, unlike a damaged autosave. The folder case has no
    // bytes to compare.
    if (c.file) {
      EXPECT_EQ(read_bytes(file), *c.file) << c.name;
    }
  }
  // The expected errors above come from the same reader, so an empty message would agree with
  // itself; this makes sure there is a text at all.
  EXPECT_NE(config_from_json("").error().display(), "");
}

// The changed members include a nested one and a path with backslashes, so the round trip covers
// nesting and escaping too.
TEST(SaveConfig, WritesPrettyJsonThatLoadsBackEqual) {
  DataHome home;
  Config config = default_config();
  config.language = Language::es;
  config.theme = Theme::dark;
  config.recentPlaylists = {"/music/friday.json", "C:\\sets\\old.json"};
  config.sidebarCollapsed = true;
  config.overlay.titleItalic = true;

  ASSERT_EQ(save_config(home.folders(), config), "null");
  const std::string file = read_bytes(home.app_dir() / "config.json");
  std::string expected;
  PrettyWriter writer(expected);
  write_config_pretty(writer, config);
  EXPECT_EQ(file, expected);
  // The expected text above comes from the same writer as the file, so the start and end are also
  // given by hand to pin the indentation and the lack of a final newline.
  EXPECT_TRUE(file.starts_with("{\n  \"language\": \"es\",\n  \"theme\": \"dark\",\n  \"decks\": [\n    {\n"));
  EXPECT_TRUE(file.ends_with("\n  \"autoSaveInterval\": 30\n}"));
  EXPECT_EQ(load_config(home.folders()), config_to_json(config));
  EXPECT_EQ(entry_names(home.app_dir()), std::vector<std::string>{"config.json"});
}

// Unknown keys are lost in the record, not in the file: loading leaves "futureSetting" on disk,
// and the next save writes the file without it.
TEST(SaveConfig, DropsKeysTheRecordDoesNotKnow) {
  DataHome home;
  fs::create_directories(home.app_dir());
  write_bytes(home.app_dir() / "config.json", std::string(kMinimalConfigFile));
  auto loaded = config_from_json(*read_text_file(home.app_dir() / "config.json"));
  ASSERT_TRUE(loaded);
  ASSERT_EQ(save_config(home.folders(), *loaded), "null");
  EXPECT_EQ(read_bytes(home.app_dir() / "config.json").find("futureSetting"), std::string::npos);
}

TEST(ConfigCommands, FailWithTheFolderErrorWhenThereIsNoDataFolder) {
  TempDir dir;
  write_bytes(dir / "file", "x");
  struct Case {
    std::string name;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::string error;
  };
  // A relative XDG_DATA_HOME does not count, so with HOME unset as well the result is the same as
  // with neither. In the last case the path is absolute but passes through a regular file, so
  // creating the folder fails with ENOTDIR.
  const std::vector<Case> cases = {
      {"no XDG_DATA_HOME and no HOME", std::nullopt, std::nullopt, "unknown path"},
      {"relative XDG_DATA_HOME and no HOME", "relative/data", std::nullopt, "unknown path"},
      {"data home under a file", (dir / "file").string(), std::nullopt, system_error_text(ENOTDIR)},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnv home("HOME", c.home);
    // Read inside the loop, while this case's variables are in force.
    const AppFolders folders = app_folders_from_environment();
    EXPECT_EQ(load_config(folders), std::unexpected(c.error)) << c.name;
    EXPECT_EQ(save_config(folders, default_config()), std::unexpected(c.error)) << c.name;
  }
}

// Without XDG_DATA_HOME the data folder lies in .local/share under HOME. The save has to create
// the levels in between, since nothing here makes them beforehand.
TEST(ConfigCommands, FallBackToTheHomeFolder) {
  TempDir dir;
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", dir.path().string());
  ASSERT_EQ(save_config(app_folders_from_environment(), default_config()), "null");
  EXPECT_TRUE(fs::is_regular_file(dir / ".local/share/com.tarvelo.app/config.json"));
}

}  // namespace
}  // namespace tarvelo
