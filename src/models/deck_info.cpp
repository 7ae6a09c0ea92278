/*
 * Maps a DeckInfo to and from JSON, with every reader and writer going through the same field
 * table.
 */
#include "models/deck_info.h"

#include "json/json_record.h"

namespace tarvelo {
namespace {

// The type goes through the same DeckTypeKind as in Deck, so both records accept the same names.
// An empty image is left out of the output, giving {"id":"deck-1","name":"Vinyl
// 1","type":"vinyl"}.
constexpr FieldSpec<DeckInfo> kDeckInfoFields[] = {
    field<&DeckInfo::id, TextKind>("id"),
    field<&DeckInfo::name, TextKind>("name"),
    field<&DeckInfo::type, DeckTypeKind>("type"),
    optional_field<&DeckInfo::image, OptionalKind<TextKind>>("image"),
};
constexpr RecordSpec<DeckInfo> kDeckInfoSpec{"struct DeckInfo", "struct DeckInfo with 4 elements", kDeckInfoFields};

}  // namespace

bool DeckInfoKind::from_json(JsonReader& r, DeckInfo& out) { return record_from_json(r, kDeckInfoSpec, out); }
bool DeckInfoKind::from_value(const nlohmann::json& v, DeckInfo& out, JsonError& err) {
  return record_from_value(v, kDeckInfoSpec, out, err);
}
bool DeckInfoKind::from_content(Content& c, DeckInfo& out, JsonError& err) {
  return record_from_content(c, kDeckInfoSpec, out, err);
}
void DeckInfoKind::write(CompactWriter& w, const DeckInfo& v) { write_record(w, kDeckInfoSpec, v); }
void DeckInfoKind::write(PrettyWriter& w, const DeckInfo& v) { write_record(w, kDeckInfoSpec, v); }

}  // namespace tarvelo
