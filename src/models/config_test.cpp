/*
 * Checks that a configuration is read alike from text and from a value tree, and that both writers
 * give texts that read back to the same record. Small helpers build a valid text and reduce a
 * failed read to its message, so most cases are one input beside one expected text. The tests also
 * pin the defaults, the error wording, the reported positions and the array form of the record.
 */
#include "models/config.h"

#include <gtest/gtest.h>

#include "models/record_test_support.h"
#include "json/json_value.h"

namespace tarvelo {
namespace {

using namespace tarvelo::testing;

// Leaves out some overlay members, such as borderBottomRightRadius, which the first test then
// expects in the output with the value 4.
const std::string overlay_text =
    R"({"backgroundColor":"#000000","textColor":"#ffffff","fontFamily":"sans-serif","fontSize":18,)"
    R"("animation":"fade","animationDuration":500,"elementSize":60,"showDeckBadge":true,"showQrCode":true,"showImage":true})";

// Holds the required members only, without theme, sidebarCollapsed and autoSaveInterval. The extra
// text goes in just before the closing brace, so it must start with a comma unless it is empty.
std::string minimal(const std::string& extra = "") {
  return R"({"language":"en","decks":[],"overlay":)" + overlay_text + R"(,"websocketPort":9876,"recentPlaylists":[])" +
         extra + "}";
}

// An empty result means that the text was accepted.
std::string config_error(std::string_view text) {
  auto r = config_from_json(text);
  return r ? std::string() : r.error().display();
}

// Takes the other way in: the text is first parsed to a tree and the record is read from that.
std::string config_value_error(std::string_view text) {
  auto r = read_value<ConfigKind>(parse_value_tree(text));
  return r ? std::string() : r.error().display();
}

TEST(Config, MinimalFileTakesDefaultsAndWritesAllKeys) {
  auto c = config_from_json(minimal());
  ASSERT_TRUE(c.has_value()) << c.error().display();
  EXPECT_EQ(c->theme, Theme::system);
  EXPECT_FALSE(c->sidebarCollapsed);
  EXPECT_EQ(c->autoSaveInterval, 30u);
  // The tree reader must fill in the same defaults as the text reader.
  EXPECT_EQ(*read_value<ConfigKind>(parse_value_tree(minimal())), *c);
  std::string compact_text = config_to_json(*c);
  // A search backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(compact_text.rfind(R"({"language":"en","theme":"system","decks":[],"overlay":{"backgroundColor":)", 0), 0u);
  EXPECT_NE(
      compact_text.find(
          R"("borderBottomRightRadius":4},"websocketPort":9876,"recentPlaylists":[],"sidebarCollapsed":false,"autoSaveInterval":30})"),
      std::string::npos);
}

TEST(Config, RoundTripsThroughBothWriters) {
  Config c;
  c.language = Language::ja;
  c.theme = Theme::light;
  c.decks = {{"deck-1", "Vinyl 1", DeckType::vinyl, 1}, {"deck-2", "Ctrl", DeckType::controller, 2}};
  c.overlay.fontFamily = "custom:My Font.ttf";
  // This is the largest port that 16 bits can hold. The values below cover other edges: a repeated
  // playlist that must stay in the list, backslashes that need escaping, and an interval of zero
  // that must not turn into the default 30.
  c.websocketPort = 65535;
  c.recentPlaylists = {"/a/b.json", "C:\\x\\y.json", "/a/b.json"};
  c.sidebarCollapsed = true;
  c.autoSaveInterval = 0;
  std::string compact_text = config_to_json(c);
  std::string pretty_text;
  PrettyWriter w(pretty_text);
  write_config_pretty(w, c);
  // Each form is read and then written in both forms again, so neither layout may influence the
  // record.
  for (const std::string& text : {compact_text, pretty_text}) {
    auto read = config_from_json(text);
    ASSERT_TRUE(read.has_value()) << read.error().display();
    EXPECT_EQ(*read, c);
    EXPECT_EQ(config_to_json(*read), compact_text);
    std::string again;
    PrettyWriter w2(again);
    write_config_pretty(w2, *read);
    EXPECT_EQ(again, pretty_text);
    EXPECT_EQ(*read_value<ConfigKind>(parse_value_tree(text)), c);
  }
  EXPECT_EQ(
      pretty_text.rfind(
          "{\n  \"language\": \"ja\",\n  \"theme\": \"light\",\n  \"decks\": [\n    {\n      \"id\": \"deck-1\",", 0),
      0u);
  EXPECT_NE(pretty_text.find("  \"overlay\": {\n    \"backgroundColor\": \"#000000\",\n"), std::string::npos);
  EXPECT_NE(pretty_text.find("    \"borderBottomRightRadius\": 4\n  },\n  \"websocketPort\": 65535,\n"),
            std::string::npos);
  // The expected tail is 26 characters long, which also proves that no newline follows the last
  // brace.
  EXPECT_EQ(pretty_text.substr(pretty_text.size() - 26), "\n  \"autoSaveInterval\": 0\n}");
}

TEST(Config, Errors) {
  struct Case {
    std::string text;
    const char* from_text;  // the message; positions are checked elsewhere
    const char* from_value;
  };
  // The two columns differ where the readers do. Text is read in the order it was written, so the
  // last case stops at theme, while the tree keeps its keys sorted and meets autoSaveInterval
  // first. In the array cases the length is the position of the first required value that is
  // absent: ["fr"] gives 2, because theme at position 1 has a default and decks at position 2 has
  // none.
  const Case cases[] = {
      {minimal(R"(,"theme":"Dark")"), "unknown variant `Dark`, expected one of `dark`, `light`, `system`",
       "unknown variant `Dark`, expected one of `dark`, `light`, `system`"},
      {R"({"language":"de"})", "unknown variant `de`, expected one of `fr`, `en`, `es`, `ja`",
       "unknown variant `de`, expected one of `fr`, `en`, `es`, `ja`"},
      {R"({"overlay":{},"websocketPort":1})", "missing field `backgroundColor`", "missing field `backgroundColor`"},
      {R"({"theme":"dark","websocketPort":1,"recentPlaylists":[]})", "missing field `language`",
       "missing field `language`"},
      {R"({"language":"en","decks":[],"overlay":)" + overlay_text + R"(,"websocketPort":9876})",
       "missing field `recentPlaylists`", "missing field `recentPlaylists`"},
      {minimal(R"(,"theme":null)"), "expected value", "invalid type: null, expected string or map"},
      {minimal(R"(,"sidebarCollapsed":null)"), "invalid type: null, expected a boolean",
       "invalid type: null, expected a boolean"},
      {minimal(R"(,"autoSaveInterval":null)"), "invalid type: null, expected u32", "invalid type: null, expected u32"},
      {minimal(R"(,"autoSaveInterval":4294967296)"), "invalid value: integer `4294967296`, expected u32",
       "invalid value: integer `4294967296`, expected u32"},
      {minimal(R"(,"autoSaveInterval":-1)"), "invalid value: integer `-1`, expected u32",
       "invalid value: integer `-1`, expected u32"},
      {minimal(R"(,"autoSaveInterval":2.5)"), "invalid type: floating point `2.5`, expected u32",
       "invalid type: floating point `2.5`, expected u32"},
      {R"({"websocketPort":65536})", "invalid value: integer `65536`, expected u16",
       "invalid value: integer `65536`, expected u16"},
      {R"({"websocketPort":-1})", "invalid value: integer `-1`, expected u16",
       "invalid value: integer `-1`, expected u16"},
      {R"({"websocketPort":9876.5})", "invalid type: floating point `9876.5`, expected u16",
       "invalid type: floating point `9876.5`, expected u16"},
      {R"({"recentPlaylists":["a",1]})", "invalid type: integer `1`, expected a string",
       "invalid type: integer `1`, expected a string"},
      {R"(["fr"])", "invalid length 2, expected struct Config with 8 elements",
       "invalid length 2, expected struct Config with 8 elements"},
      {R"(["fr","dark",[]])", "invalid length 3, expected struct Config with 8 elements",
       "invalid length 3, expected struct Config with 8 elements"},
      {R"({"theme":1,"autoSaveInterval":"x"})", "expected value", "invalid type: string \"x\", expected u32"},
  };
  for (const auto& c : cases) {
    auto text = config_from_json(c.text);
    // Stops the test here when the text was accepted, because there would be no error to look at
    // below.
    ASSERT_FALSE(text.has_value()) << c.text;
    EXPECT_EQ(text.error().message, c.from_text) << c.text;
    EXPECT_EQ(config_value_error(c.text), c.from_value) << c.text;
  }
}

TEST(Config, WholeTextRules) {
  // Empty input fails before any character is read, hence column 0. A byte order mark is not
  // skipped and fails at column 1.
  EXPECT_EQ(config_error(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(config_error("\xEF\xBB\xBF" + minimal()), "expected value at line 1 column 1");
  EXPECT_EQ(config_error(minimal() + "\n\n  \r\n"), "");
  EXPECT_EQ(config_error(minimal() + "\n x"), "trailing characters at line 2 column 2");
  // Column 31 is the closing quote of "Dark", so a bad value is reported where it ends.
  EXPECT_EQ(config_error(R"({"language":"en","theme":"Dark"})"),
            "unknown variant `Dark`, expected one of `dark`, `light`, `system` at line 1 column 31");
  // Column 27 is the closing quote of the second key, so the duplicate is found before its value
  // is read.
  EXPECT_EQ(config_error(R"({"language":"en","language":"fr"})"), "duplicate field `language` at line 1 column 27");
  // An enum value may also come as an object with the variant as its key and null as its value. It
  // is written back as a plain string, and the unknown key version is accepted on reading and
  // dropped on writing.
  auto light = config_from_json(minimal(R"(,"theme":{"light": null},"version":"0.7.0")"));
  ASSERT_TRUE(light.has_value());
  EXPECT_EQ(light->theme, Theme::light);
  EXPECT_EQ(config_to_json(*light).find("version"), std::string::npos);
  EXPECT_NE(config_to_json(*light).find(R"("theme":"light")"), std::string::npos);

  // Six values reach as far as recentPlaylists, and the two fields after it take their defaults.
  // Port 0 is accepted by the reader.
  auto six = config_from_json(R"(["fr","dark",[],)" + overlay_text + R"(,0,["x"]])");
  ASSERT_TRUE(six.has_value()) << six.error().display();
  EXPECT_EQ(six->autoSaveInterval, 30u);
  EXPECT_FALSE(six->sidebarCollapsed);
  EXPECT_EQ(six->websocketPort, 0);
  // Nine values are one too many. The text reader finds the extra one after its eighth field,
  // while the tree reader can report the full length. The first 19 characters are the message
  // without its position.
  EXPECT_EQ(config_error(R"(["fr","dark",[],)" + overlay_text + R"(,0,["x"],true,5,9])").substr(0, 19),
            "trailing characters");
  EXPECT_EQ(config_value_error(R"(["fr","dark",[],)" + overlay_text + R"(,0,["x"],true,5,9])"),
            "invalid length 9, expected fewer elements in array");
}

}  // namespace
}  // namespace tarvelo
