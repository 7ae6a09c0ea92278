#pragma once
// The sample DJ set that the record and command tests and the playlist benchmarks share: a
// Friday night set on two decks, `tracks` tracks with `plays` plays each, texts of the lengths a
// long evening reaches. Every third track (from the first) has a cover, every fifth a link; the
// tracks alternate between the decks, and the last one is playing, its last play still open.
//
//   Playlist set = testing::sample_playlist();             // two tracks, two plays each
//   Playlist night = testing::sample_playlist(10000, 5);   // what the benchmarks measure
//
// A test that needs other values changes them on the copy it gets, where the reader sees them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "models/playlist.h"

namespace tarvelo::testing {

inline Playlist sample_playlist(int tracks = 2, int plays = 2) {
  Playlist p;
  p.id = "5b0f9d1e-6c2a-4c1e-9a3e-0d8f3f1b2a77";
  p.name = "Friday night set \"live\" at the club";
  p.version = "0.7.0";
  p.createdAt = "2025-01-01T20:00:00.000Z";
  p.updatedAt = "2025-01-02T03:59:59.999Z";
  p.decks = std::vector<Deck>{{"deck-1", "Vinyl 1", DeckType::vinyl, 1}, {"deck-2", "CDJ 2", DeckType::cd, 2}};
  p.recordingStartTime = 1735761600000;
  p.recordingEndTime = 1735790399999;
  p.tracks.reserve(static_cast<std::size_t>(tracks));
  for (int i = 0; i < tracks; ++i) {
    Track t;
    t.id = "track-" + std::to_string(i) + "-0b7e2c44-91d3-4f0a-8f55-3c9e5f1d2e10";
    t.title = "Track title number " + std::to_string(i) + " (Extended Mix)";
    t.artist = "Artist " + std::to_string(i % 97) + " & Friends";
    if (i % 3 == 0) t.imageUrl = "https://images.example.invalid/covers/" + std::to_string(i) + ".jpg";
    if (i % 5 == 0) t.trackUrl = "https://music.example.invalid/t/" + std::to_string(i);
    t.deckId = i % 2 ? "deck-2" : "deck-1";
    t.order = static_cast<std::uint32_t>(i + 1);
    t.isPlaying = i == tracks - 1;
    for (int k = 0; k < plays; ++k) {
      PlayRecord r;
      r.startedAt = "2025-01-01T2" + std::to_string(k) + ":00:00.000Z";
      if (!(t.isPlaying && k == plays - 1)) r.endedAt = "2025-01-01T2" + std::to_string(k) + ":04:30.000Z";
      t.playHistory.push_back(std::move(r));
    }
    p.tracks.push_back(std::move(t));
  }
  return p;
}

}  // namespace tarvelo::testing
