#pragma once
// Deck and deck kind: a deck of the configuration's or a playlist's deck list.
//
// DeckKind / DeckTypeKind plug decks and deck kinds into other records' field tables; the
// generic readers and writers of json/json_record.h take one on its own:
//
//   JsonResult<Deck> d = read_at<DeckKind>(reader);                  // at the reader's position
//   std::string out; CompactWriter w(out); DeckKind::write(w, deck);  // {"id":..,"name":..,"type":..,"order":..}

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.h"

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

struct DeckKind {
  using type = Deck;
  static bool from_json(JsonReader& r, Deck& out);
  static bool from_value(const nlohmann::json& v, Deck& out, JsonError& err);
  static bool from_content(Content& c, Deck& out, JsonError& err);
  static void write(CompactWriter& w, const Deck& v);
  static void write(PrettyWriter& w, const Deck& v);
};
using DeckListKind = ListKind<DeckKind>;

}  // namespace tarvelo
