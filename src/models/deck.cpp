/*
 * Maps a Deck to and from JSON through one field table, which the text, value-tree and
 * buffered-content readers and both writers share.
 */
#include "models/deck.h"

#include "json/json_record.h"

namespace tarvelo {
namespace {

// Entry order is the written key order and the position in the array form: ["deck-2","Vinyl
// 2","vinyl",2] fills id, name, type, order.
constexpr FieldSpec<Deck> kDeckFields[] = {
    field<&Deck::id, TextKind>("id"),
    field<&Deck::name, TextKind>("name"),
    field<&Deck::type, DeckTypeKind>("type"),
    field<&Deck::order, U32Kind>("order"),
};
// The count in the second text is typed by hand and shows up in length errors, so it must change
// with the table.
constexpr RecordSpec<Deck> kDeckSpec{"struct Deck", "struct Deck with 4 elements", kDeckFields};

}  // namespace

bool DeckKind::from_json(JsonReader& r, Deck& out) { return record_from_json(r, kDeckSpec, out); }
bool DeckKind::from_value(const nlohmann::json& v, Deck& out, JsonError& err) {
  return record_from_value(v, kDeckSpec, out, err);
}
bool DeckKind::from_content(Content& c, Deck& out, JsonError& err) {
  return record_from_content(c, kDeckSpec, out, err);
}
void DeckKind::write(CompactWriter& w, const Deck& v) { write_record(w, kDeckSpec, v); }
void DeckKind::write(PrettyWriter& w, const Deck& v) { write_record(w, kDeckSpec, v); }

}  // namespace tarvelo
