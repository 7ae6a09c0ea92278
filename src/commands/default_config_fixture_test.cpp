// The default configuration exists three times: the back end's (answered while no file exists and
// filled in by the reader), the overlay page's settings script, and the page's own constant. All
// three are checked against one shared file, tests/fixtures/default-config.json, so that a change
// to one copy that misses the others fails a test on both sides. The closed choices both sides
// list (deck kinds, languages, themes, style choices) and the overlay ports are checked the same
// way against tests/fixtures/shared-facts.json.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/config_commands.h"
#include "commands/files_test_support.h"
#include "models/config.h"
#include "models/deck.h"
#include "models/overlay_enums.h"
#include "models/overlay_ports.h"
#include "overlay/overlay_page.h"

namespace tarvelo {
namespace {

using ordered = nlohmann::ordered_json;

std::filesystem::path source_dir() {
  const char* dir = std::getenv("TARVELO_SOURCE_DIR");
  return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::current_path();
}

ordered fixture(std::string_view name = "default-config.json") {
  const auto path = source_dir() / "tests" / "fixtures" / name;
  const std::string text = testing_support::read_bytes(path);
  if (text.empty()) ADD_FAILURE() << "cannot read " << path;
  return ordered::parse(text, nullptr, false);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void skip_spaces(std::string_view& s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
}

// The value at the start of `s` as written (a single-quoted text, an integer, a boolean or the
// empty table), or "" when it is none of those.
std::string_view script_value(std::string_view s) {
  if (s.starts_with('\'')) {
    const std::size_t close = s.find('\'', 1);
    return close == std::string_view::npos ? std::string_view() : s.substr(0, close + 1);
  }
  for (std::string_view word : {"true", "false", "{}"})
    if (s.starts_with(word)) return word;
  const std::size_t sign = s.starts_with('-') ? 1 : 0;
  std::size_t end = sign;
  while (end < s.size() && is_digit(s[end])) ++end;
  return end > sign ? s.substr(0, end) : std::string_view();
}

// One "key: value," line of the settings script, with an optional trailing comment; nullopt for
// any other line. A plain loop rather than <regex>, which costs this file most of its compile time.
std::optional<std::pair<std::string, std::string>> script_member(std::string_view line) {
  skip_spaces(line);
  std::size_t key_end = 0;
  while (key_end < line.size() && is_letter(line[key_end])) ++key_end;
  if (key_end == 0 || key_end == line.size() || line[key_end] != ':') return std::nullopt;
  std::string key(line.substr(0, key_end));
  line.remove_prefix(key_end + 1);
  skip_spaces(line);
  const std::string_view raw = script_value(line);
  if (raw.empty()) return std::nullopt;
  line.remove_prefix(raw.size());
  skip_spaces(line);
  if (line.starts_with(',')) line.remove_prefix(1);
  skip_spaces(line);
  if (!line.empty() && !line.starts_with("//")) return std::nullopt;
  return std::pair{std::move(key), std::string(raw)};
}

// The settings script as "key: value" pairs in their order; comments and blank lines skipped.
// Its values are single-quoted texts, integers, booleans and the empty font table.
ordered settings_script_values(std::string_view script) {
  ordered values = ordered::object();
  std::size_t start = 0;
  while (start < script.size()) {
    std::size_t end = script.find("\r\n", start);
    if (end == std::string_view::npos) end = script.size();
    const auto member = script_member(script.substr(start, end - start));
    start = end + 2;
    if (!member) continue;
    const auto& [key, raw] = *member;
    if (raw.front() == '\'') {
      values[key] = raw.substr(1, raw.size() - 2);
    } else {
      values[key] = ordered::parse(raw);
    }
  }
  return values;
}

TEST(DefaultConfigFixture, IsTheConfigurationAnsweredWithoutAFile) {
  const ordered expected = fixture();
  ASSERT_TRUE(expected.is_object());
  EXPECT_EQ(config_to_json(default_config()), expected.dump());
}

// A stored configuration may leave out the overlay settings, the theme, the sidebar state and the
// autosave interval; the reader must fill in exactly the default values.
TEST(DefaultConfigFixture, IsWhatTheReaderFillsIntoAStoredFileThatOmitsTheOptionalMembers) {
  const ordered expected = fixture();
  ASSERT_TRUE(expected.is_object());
  ordered stored = expected;
  for (const char* key : {"theme", "sidebarCollapsed", "autoSaveInterval"}) stored.erase(key);
  const std::vector<std::string> required = {"backgroundColor", "textColor",         "fontFamily",  "fontSize",
                                             "animation",       "animationDuration", "elementSize", "showDeckBadge",
                                             "showQrCode",      "showImage"};
  ordered overlay = ordered::object();
  for (const auto& key : required) overlay[key] = expected["overlay"][key];
  stored["overlay"] = overlay;

  auto config = config_from_json(stored.dump());
  ASSERT_TRUE(config) << config.error().display();
  EXPECT_EQ(config_to_json(*config), expected.dump());
}

TEST(DefaultConfigFixture, HoldsTheSettingsScriptsOverlayValuesInTheirOrder) {
  const ordered expected = fixture();
  ASSERT_TRUE(expected.is_object());
  ordered script = settings_script_values(overlay_config_js_template());

  EXPECT_EQ(script["websocketUrl"], "ws://localhost:" + std::to_string(expected["websocketPort"].get<int>()));
  EXPECT_EQ(script["customFonts"], ordered::object());
  script.erase("websocketUrl");
  script.erase("customFonts");
  EXPECT_EQ(script.dump(), expected["overlay"].dump());
}

TEST(SharedFactsFixture, ListsTheChoicesTheReadersTakeInTheirOrder) {
  const ordered facts = fixture("shared-facts.json");
  ASSERT_TRUE(facts.is_object());
  const std::pair<const char*, std::span<const std::string_view>> lists[] = {
      {"/deckKinds", kDeckTypeSpec.names},
      {"/languages", kLanguageSpec.names},
      {"/themes", kThemeSpec.names},
      {"/overlayStyleChoices/animation", kAnimationSpec.names},
      {"/overlayStyleChoices/stackDirection", kStackDirectionSpec.names},
      {"/overlayStyleChoices/textAlign", kTextAlignSpec.names},
      {"/overlayStyleChoices/elementsPosition", kElementsPositionSpec.names},
  };
  for (const auto& [pointer, names] : lists) {
    const std::vector<std::string> read(names.begin(), names.end());
    EXPECT_EQ(facts.value(ordered::json_pointer(pointer), ordered()), ordered(read)) << pointer;
  }
  EXPECT_EQ(facts["overlayPorts"], ordered(kOverlayPorts));
}

}  // namespace
}  // namespace tarvelo
