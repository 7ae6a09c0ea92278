#pragma once
// Deck and deck kind: a deck of the configuration's or a playlist's deck list.
//
//   JsonReader r(text);  JsonResult<Deck> d = deck_from_json(r);   // at the reader's position
//   JsonResult<Deck> d = deck_from_value(args["deck"]);            // from a command argument
//   std::string out; CompactWriter w(out); write_deck(w, deck);     // {"id":..,"name":..,"type":..,"order":..}
//
// DeckKind / DeckTypeKind plug decks and deck kinds into other records' field tables.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/json_record.h"

namespace tarvelo {

enum class DeckType : std::uint8_t { vinyl, cd, controller, software };

inline constexpr std::string_view kDeckTypeNames[] = {"vinyl", "cd", "controller", "software"};
inline constexpr EnumSpec kDeckTypeSpec{kDeckTypeNames};
using DeckTypeKind = EnumKind<DeckType, kDeckTypeSpec>;

struct Deck {
  std::string id;
  std::string name;
  DeckType type = DeckType::vinyl;
  std::uint32_t order = 0;

  bool operator==(const Deck&) const = default;
};

std::string_view deck_type_name(DeckType type);
JsonResult<DeckType> deck_type_from_name(std::string_view name);
// Writes the member `"key":"name"` (with a leading comma unless it is the object's first).
void write_deck_type_field(CompactWriter& writer, std::string_view key, DeckType type);
void write_deck_type_field(PrettyWriter& writer, std::string_view key, DeckType type);

struct DeckKind {
  using type = Deck;
  static bool from_json(JsonReader& r, Deck& out);
  static bool from_value(const nlohmann::json& v, Deck& out, JsonError& err);
  static bool from_content(Content& c, Deck& out, JsonError& err);
  static void write(CompactWriter& w, const Deck& v);
  static void write(PrettyWriter& w, const Deck& v);
};
using DeckListKind = ListKind<DeckKind>;

JsonResult<Deck> deck_from_json(JsonReader& reader);
JsonResult<Deck> deck_from_value(const nlohmann::json& value);
void write_deck(CompactWriter& writer, const Deck& deck);

}  // namespace tarvelo
