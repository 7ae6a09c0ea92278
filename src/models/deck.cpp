#include "models/deck.h"

namespace tarvelo {
namespace {

constexpr FieldSpec<Deck> kDeckFields[] = {
    field<&Deck::id, TextKind>("id"),
    field<&Deck::name, TextKind>("name"),
    field<&Deck::type, DeckTypeKind>("type"),
    field<&Deck::order, U32Kind>("order"),
};
constexpr RecordSpec<Deck> kDeckSpec{"struct Deck", "struct Deck with 4 elements", kDeckFields};

}  // namespace

std::string_view deck_type_name(DeckType type) { return DeckTypeKind::name(type); }
JsonResult<DeckType> deck_type_from_name(std::string_view name) { return DeckTypeKind::from_name(name); }

void write_deck_type_field(CompactWriter& writer, std::string_view key, DeckType type) {
  writer.key(key);
  writer.string(deck_type_name(type));
}

void write_deck_type_field(PrettyWriter& writer, std::string_view key, DeckType type) {
  writer.key(key);
  writer.string(deck_type_name(type));
}

bool DeckKind::from_json(JsonReader& r, Deck& out) { return record_from_json(r, kDeckSpec, out); }
bool DeckKind::from_value(const nlohmann::json& v, Deck& out, JsonError& err) {
  return record_from_value(v, kDeckSpec, out, err);
}
bool DeckKind::from_content(Content& c, Deck& out, JsonError& err) { return record_from_content(c, kDeckSpec, out, err); }
void DeckKind::write(CompactWriter& w, const Deck& v) { write_record(w, kDeckSpec, v); }
void DeckKind::write(PrettyWriter& w, const Deck& v) { write_record(w, kDeckSpec, v); }

JsonResult<Deck> deck_from_json(JsonReader& reader) { return read_at<DeckKind>(reader); }
JsonResult<Deck> deck_from_value(const nlohmann::json& value) { return read_value<DeckKind>(value); }
void write_deck(CompactWriter& writer, const Deck& deck) { DeckKind::write(writer, deck); }

}  // namespace tarvelo
