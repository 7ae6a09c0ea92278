#pragma once
// The stored configuration ("config.json"): language, theme, decks, overlay style, port, recent
// playlists, sidebar state and autosave interval.
//
//   JsonResult<Config> c = config_from_json(file_text);     // whole text, errors with position
//   JsonResult<Config> c = config_from_value(args["config"]);
//   std::string reply = config_to_json(*c);                 // compact
//   std::string file;  PrettyWriter w(file);  write_config_pretty(w, *c);   // no final newline

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/deck.h"
#include "models/json_record.h"
#include "models/overlay_config.h"

namespace tarvelo {

enum class Theme : std::uint8_t { dark, light, system };
enum class Language : std::uint8_t { fr, en, es, ja };

inline constexpr std::string_view theme_names[] = {"dark", "light", "system"};
inline constexpr std::string_view language_names[] = {"fr", "en", "es", "ja"};
inline constexpr EnumSpec theme_spec{theme_names};
inline constexpr EnumSpec language_spec{language_names};
using ThemeKind = EnumKind<Theme, theme_spec>;
using LanguageKind = EnumKind<Language, language_spec>;

JsonResult<Theme> theme_from_name(std::string_view name);
JsonResult<Theme> theme_from_json(JsonReader& reader);
JsonResult<Theme> theme_from_value(const nlohmann::json& value);
JsonResult<Language> language_from_name(std::string_view name);
JsonResult<Language> language_from_json(JsonReader& reader);
JsonResult<Language> language_from_value(const nlohmann::json& value);

// A default-constructed Config only gives every member a value; the configuration used when no
// file exists is built by the configuration commands.
struct Config {
  Language language = Language::en;
  Theme theme = Theme::system;
  std::vector<Deck> decks;
  OverlayConfig overlay;
  std::uint16_t websocketPort = 9876;
  std::vector<std::string> recentPlaylists;
  bool sidebarCollapsed = false;
  std::uint32_t autoSaveInterval = 30;

  bool operator==(const Config&) const = default;
};

struct ConfigKind {
  using type = Config;
  static bool from_json(JsonReader& r, Config& out);
  static bool from_value(const nlohmann::json& v, Config& out, JsonError& err);
  static bool from_content(Content& c, Config& out, JsonError& err);
  static void write(CompactWriter& w, const Config& v);
  static void write(PrettyWriter& w, const Config& v);
};

JsonResult<Config> config_from_json(std::string_view text);
JsonResult<Config> config_from_value(const nlohmann::json& value);
std::string config_to_json(const Config& config);
void write_config_pretty(PrettyWriter& writer, const Config& config);

}  // namespace tarvelo
