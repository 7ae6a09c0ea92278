/*
 * Describes the configuration as one table of fields and passes it to the shared record code for
 * reading and for writing. ConfigKind wraps that table so that generic code can handle a Config
 * like other kinds, and the free functions are short ways to read or write a whole configuration.
 */
#include "models/config.h"

#include "json/json_record.h"

namespace tarvelo {
namespace {

// The order matters: it is the order of the written keys and also the position of each value when
// the record comes as an array. Defaulted fields may be absent from the input.
constexpr FieldSpec<Config> kConfigFields[] = {
    field<&Config::language, LanguageKind>("language"),
    defaulted_field<&Config::theme, ThemeKind>("theme"),
    field<&Config::decks, DeckListKind>("decks"),
    field<&Config::overlay, OverlayConfigKind>("overlay"),
    field<&Config::websocketPort, U16Kind>("websocketPort"),
    field<&Config::recentPlaylists, ListKind<TextKind>>("recentPlaylists"),
    defaulted_field<&Config::sidebarCollapsed, BoolKind>("sidebarCollapsed"),
    defaulted_field<&Config::autoSaveInterval, U32Kind>("autoSaveInterval"),
};
// The count in this text is written by hand and must follow the table.
constexpr RecordSpec<Config> kConfigSpec{"struct Config", "struct Config with 8 elements", kConfigFields};

}  // namespace

bool ConfigKind::from_json(JsonReader& r, Config& out) { return record_from_json(r, kConfigSpec, out); }
bool ConfigKind::from_value(const nlohmann::json& v, Config& out, JsonError& err) {
  return record_from_value(v, kConfigSpec, out, err);
}
bool ConfigKind::from_content(Content& c, Config& out, JsonError& err) {
  return record_from_content(c, kConfigSpec, out, err);
}
void ConfigKind::write(CompactWriter& w, const Config& v) { write_record(w, kConfigSpec, v); }
void ConfigKind::write(PrettyWriter& w, const Config& v) { write_record(w, kConfigSpec, v); }

JsonResult<Config> config_from_json(std::string_view text) { return read_whole_text<ConfigKind>(text); }

std::string config_to_json(const Config& config) {
  std::string out;
  out.reserve(128);
  CompactWriter writer(out);
  ConfigKind::write(writer, config);
  return out;
}

void write_config_pretty(PrettyWriter& writer, const Config& config) { ConfigKind::write(writer, config); }

}  // namespace tarvelo
