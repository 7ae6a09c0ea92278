#pragma once
// The stored configuration ("config.json"): language, theme, decks, overlay style, port, recent
// playlists, sidebar state and autosave interval.
//
//   JsonResult<Config> c = config_from_json(file_text);     // whole text, errors with position
//   auto config = args.record<ConfigKind>("config");   // a command argument (app/command_args.h)
//   std::string reply = config_to_json(*c);                 // compact
//   std::string file;  PrettyWriter w(file);  write_config_pretty(w, *c);   // no final newline

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/deck.h"
#include "json/json_fwd.h"
#include "models/overlay_config.h"
#include "models/overlay_ports.h"

namespace tarvelo {

enum class Theme : std::uint8_t { dark, light, system };
enum class Language : std::uint8_t { fr, en, es, ja };

inline constexpr std::string_view kThemeNames[] = {"dark", "light", "system"};
inline constexpr std::string_view kLanguageNames[] = {"fr", "en", "es", "ja"};
inline constexpr EnumSpec kThemeSpec{kThemeNames};
inline constexpr EnumSpec kLanguageSpec{kLanguageNames};
using ThemeKind = EnumKind<Theme, kThemeSpec>;
using LanguageKind = EnumKind<Language, kLanguageSpec>;

// A default-constructed Config holds the readers' defaults for the defaulted members; the
// configuration used when no file exists is built from it by the configuration commands.
struct Config {
  Language language = Language::en;
  Theme theme = Theme::system;
  std::vector<Deck> decks;
  OverlayConfig overlay;
  std::uint16_t websocketPort = kOverlayFirstPort;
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
std::string config_to_json(const Config& config);
void write_config_pretty(PrettyWriter& writer, const Config& config);

}  // namespace tarvelo
