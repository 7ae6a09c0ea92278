#include "models/deck_info.h"

namespace tarvelo {
namespace {

constexpr FieldSpec<DeckInfo> deck_info_fields[] = {
    field<&DeckInfo::id, TextKind>("id"),
    field<&DeckInfo::name, TextKind>("name"),
    field<&DeckInfo::type, DeckTypeKind>("type"),
    optional_field<&DeckInfo::image, OptionalKind<TextKind>>("image"),
};
constexpr RecordSpec<DeckInfo> deck_info_spec{"struct DeckInfo", "struct DeckInfo with 4 elements", deck_info_fields};

}  // namespace

bool DeckInfoKind::from_json(JsonReader& r, DeckInfo& out) { return record_from_json(r, deck_info_spec, out); }
bool DeckInfoKind::from_value(const nlohmann::json& v, DeckInfo& out, JsonError& err) {
  return record_from_value(v, deck_info_spec, out, err);
}
bool DeckInfoKind::from_content(Content& c, DeckInfo& out, JsonError& err) {
  return record_from_content(c, deck_info_spec, out, err);
}
void DeckInfoKind::write(CompactWriter& w, const DeckInfo& v) { write_record(w, deck_info_spec, v); }
void DeckInfoKind::write(PrettyWriter& w, const DeckInfo& v) { write_record(w, deck_info_spec, v); }

JsonResult<DeckInfo> deck_info_from_value(const nlohmann::json& value) { return read_value<DeckInfoKind>(value); }
JsonResult<std::vector<DeckInfo>> deck_infos_from_value(const nlohmann::json& value) {
  return read_value<DeckInfoListKind>(value);
}
JsonResult<DeckInfo> deck_info_from_json(JsonReader& reader) { return read_at<DeckInfoKind>(reader); }
JsonResult<std::vector<DeckInfo>> deck_infos_from_json(JsonReader& reader) { return read_at<DeckInfoListKind>(reader); }
JsonResult<DeckInfo> deck_info_from_content(Content& content) { return read_content<DeckInfoKind>(content); }
JsonResult<std::vector<DeckInfo>> deck_infos_from_content(Content& content) {
  return read_content<DeckInfoListKind>(content);
}
JsonResult<DeckType> deck_type_from_content(Content& content) { return read_content<DeckTypeKind>(content); }

void write_deck_info(CompactWriter& writer, const DeckInfo& deck) { DeckInfoKind::write(writer, deck); }

}  // namespace tarvelo
