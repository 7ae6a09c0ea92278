#pragma once
// A configured deck as overlay clients see it.
//
//   JsonResult<std::vector<DeckInfo>> d = deck_infos_from_value(args["decks"]);
//   std::string out; CompactWriter w(out); write_deck_info(w, deck);
//     // {"id":"deck-1","name":"Vinyl 1","type":"vinyl"}
//
// From buffered content a deck kind may also be given as {"cd":{}}; the text and value-tree
// readers refuse that form (see deck_type_from_content).

#include <optional>
#include <string>
#include <vector>

#include "models/deck.h"
#include "models/json_record.h"

namespace tarvelo {

struct DeckInfo {
  std::string id;
  std::string name;
  DeckType type = DeckType::vinyl;
  std::optional<std::string> image;

  bool operator==(const DeckInfo&) const = default;
};

struct DeckInfoKind {
  using type = DeckInfo;
  static bool from_json(JsonReader& r, DeckInfo& out);
  static bool from_value(const nlohmann::json& v, DeckInfo& out, JsonError& err);
  static bool from_content(Content& c, DeckInfo& out, JsonError& err);
  static void write(CompactWriter& w, const DeckInfo& v);
  static void write(PrettyWriter& w, const DeckInfo& v);
};
using DeckInfoListKind = ListKind<DeckInfoKind>;

JsonResult<std::vector<DeckInfo>> deck_infos_from_value(const nlohmann::json& value);
// A name string, or a one-member object whose value is null or {}.
JsonResult<DeckType> deck_type_from_content(Content& content);

void write_deck_info(CompactWriter& writer, const DeckInfo& deck);

}  // namespace tarvelo
