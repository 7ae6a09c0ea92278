#include "models/config.h"

namespace tarvelo {
namespace {

constexpr FieldSpec<Config> config_fields[] = {
    field<&Config::language, LanguageKind>("language"),
    defaulted_field<&Config::theme, ThemeKind>("theme", [](Config& c) { c.theme = Theme::system; }),
    field<&Config::decks, DeckListKind>("decks"),
    field<&Config::overlay, OverlayConfigKind>("overlay"),
    field<&Config::websocketPort, U16Kind>("websocketPort"),
    field<&Config::recentPlaylists, ListKind<TextKind>>("recentPlaylists"),
    defaulted_field<&Config::sidebarCollapsed, BoolKind>("sidebarCollapsed",
                                                          [](Config& c) { c.sidebarCollapsed = false; }),
    defaulted_field<&Config::autoSaveInterval, U32Kind>("autoSaveInterval",
                                                         [](Config& c) { c.autoSaveInterval = 30; }),
};
constexpr RecordSpec<Config> config_spec{"struct Config", "struct Config with 8 elements", config_fields};

}  // namespace

JsonResult<Theme> theme_from_name(std::string_view name) { return ThemeKind::from_name(name); }
JsonResult<Theme> theme_from_json(JsonReader& reader) { return read_at<ThemeKind>(reader); }
JsonResult<Theme> theme_from_value(const nlohmann::json& value) { return read_value<ThemeKind>(value); }
JsonResult<Language> language_from_name(std::string_view name) { return LanguageKind::from_name(name); }
JsonResult<Language> language_from_json(JsonReader& reader) { return read_at<LanguageKind>(reader); }
JsonResult<Language> language_from_value(const nlohmann::json& value) { return read_value<LanguageKind>(value); }

bool ConfigKind::from_json(JsonReader& r, Config& out) { return record_from_json(r, config_spec, out); }
bool ConfigKind::from_value(const nlohmann::json& v, Config& out, JsonError& err) {
  return record_from_value(v, config_spec, out, err);
}
bool ConfigKind::from_content(Content& c, Config& out, JsonError& err) {
  return record_from_content(c, config_spec, out, err);
}
void ConfigKind::write(CompactWriter& w, const Config& v) { write_record(w, config_spec, v); }
void ConfigKind::write(PrettyWriter& w, const Config& v) { write_record(w, config_spec, v); }

JsonResult<Config> config_from_json(std::string_view text) { return read_whole_text<ConfigKind>(text); }
JsonResult<Config> config_from_value(const nlohmann::json& value) { return read_value<ConfigKind>(value); }

std::string config_to_json(const Config& config) {
  std::string out;
  out.reserve(128);
  CompactWriter writer(out);
  ConfigKind::write(writer, config);
  return out;
}

void write_config_pretty(PrettyWriter& writer, const Config& config) { ConfigKind::write(writer, config); }

}  // namespace tarvelo
