#pragma once
// Playlist: the stored form of a DJ set (playlist files, the autosave's playlist, command
// arguments and replies).
//
//   JsonResult<Playlist> p = playlist_from_json(file_text);      // whole text, errors with position
//   auto playlist = args.record<PlaylistKind>("playlist");   // a command argument (app/command_args.h)
//   std::string reply = playlist_to_json(*p);                    // compact
//   std::string file;  PrettyWriter w(file);  write_playlist_pretty(w, *p);   // no final newline

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/deck.h"
#include "json/json_fwd.h"
#include "models/track.h"

namespace tarvelo {

struct Playlist {
  std::string id;
  std::string name;
  std::optional<std::string> version;
  std::string createdAt;
  std::string updatedAt;
  std::vector<Track> tracks;
  std::optional<std::vector<Deck>> decks;
  std::optional<std::int64_t> recordingStartTime;
  std::optional<std::int64_t> recordingEndTime;

  bool operator==(const Playlist&) const = default;
};

struct PlaylistKind {
  using type = Playlist;
  static bool from_json(JsonReader& r, Playlist& out);
  static bool from_value(const nlohmann::json& v, Playlist& out, JsonError& err);
  static bool from_content(Content& c, Playlist& out, JsonError& err);
  static void write(CompactWriter& w, const Playlist& v);
  static void write(PrettyWriter& w, const Playlist& v);
};

// The whole text: the record, then only whitespace.
JsonResult<Playlist> playlist_from_json(std::string_view text);

void write_playlist(CompactWriter& writer, const Playlist& playlist);
void write_playlist_pretty(PrettyWriter& writer, const Playlist& playlist);
// The compact text in a new buffer.
std::string playlist_to_json(const Playlist& playlist);

}  // namespace tarvelo
