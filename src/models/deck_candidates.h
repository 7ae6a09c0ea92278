#pragma once
// The tracks of one deck that matter right now, as overlay clients receive them: the one played
// last, the next one never played, and the one playing. The front-end picks them; nothing here
// checks that they belong to the deck.
//
//   auto candidates = args.record<DeckCandidatesKind>("candidates");   // a command argument (app/command_args.h)
//   std::string out; CompactWriter w(out); DeckCandidatesKind::write(w, *candidates);   // {"deckId":"deck-1"}

#include <optional>
#include <string>

#include "json/json_fwd.h"

namespace tarvelo {

struct TrackCandidate {
  std::string id;
  std::string title;
  std::string artist;
  std::optional<std::string> image;

  bool operator==(const TrackCandidate&) const = default;
};

struct DeckCandidates {
  std::string deckId;
  std::optional<TrackCandidate> lastPlayed;
  std::optional<TrackCandidate> nextUnplayed;
  std::optional<TrackCandidate> currentlyPlaying;

  bool operator==(const DeckCandidates&) const = default;
};

struct TrackCandidateKind {
  using type = TrackCandidate;
  static bool from_json(JsonReader& r, TrackCandidate& out);
  static bool from_value(const nlohmann::json& v, TrackCandidate& out, JsonError& err);
  static bool from_content(Content& c, TrackCandidate& out, JsonError& err);
  static void write(CompactWriter& w, const TrackCandidate& v);
  static void write(PrettyWriter& w, const TrackCandidate& v);
};

struct DeckCandidatesKind {
  using type = DeckCandidates;
  static bool from_json(JsonReader& r, DeckCandidates& out);
  static bool from_value(const nlohmann::json& v, DeckCandidates& out, JsonError& err);
  static bool from_content(Content& c, DeckCandidates& out, JsonError& err);
  static void write(CompactWriter& w, const DeckCandidates& v);
  static void write(PrettyWriter& w, const DeckCandidates& v);
};

}  // namespace tarvelo
