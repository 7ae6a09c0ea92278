#pragma once
// A track that is playing right now, as the overlay page shows it.
//
//   auto tracks = args.record<PlayingTrackListKind>("tracks");   // a command argument (app/command_args.h)
//   std::string out; CompactWriter w(out); PlayingTrackKind::write(w, track);
//     // {"id":"t1","title":"Song","artist":"Band","deckName":"Deck A"}
//
// The overlay page tells tracks apart between updates by `id`, and takes the deck badge's picture
// from the DeckInfo whose `name` equals `deckName`: the two records are tied by text.

#include <optional>
#include <string>
#include <vector>

#include "json/json_fwd.h"

namespace tarvelo {

struct PlayingTrack {
  std::string id;
  std::string title;
  std::string artist;
  std::optional<std::string> image;
  std::string deckName;
  std::optional<std::string> qrCodeUrl;

  bool operator==(const PlayingTrack&) const = default;
};

struct PlayingTrackKind {
  using type = PlayingTrack;
  static bool from_json(JsonReader& r, PlayingTrack& out);
  static bool from_value(const nlohmann::json& v, PlayingTrack& out, JsonError& err);
  static bool from_content(Content& c, PlayingTrack& out, JsonError& err);
  static void write(CompactWriter& w, const PlayingTrack& v);
  static void write(PrettyWriter& w, const PlayingTrack& v);
};
using PlayingTrackListKind = ListKind<PlayingTrackKind>;

}  // namespace tarvelo
