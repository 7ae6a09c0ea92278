#pragma once
// A configured deck as overlay clients see it.
//
// A command reads the list from its arguments:
//
//   auto decks = args.record<DeckInfoListKind>("decks");   // a command argument (app/command_args.h)
//   std::string out; CompactWriter w(out); DeckInfoKind::write(w, deck);
//     // {"id":"deck-1","name":"Vinyl 1","type":"vinyl"}
//
// From buffered content a deck kind may also be given as {"cd":{}}; the text and value-tree
// readers refuse that form (see DeckTypeKind::from_content).

#include <optional>
#include <string>
#include <vector>

#include "models/deck.h"
#include "json/json_fwd.h"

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

}  // namespace tarvelo
