/*
 * Maps a Playlist to JSON text and back through one field table shared by the readers and the
 * writers. The free functions are thin layers over PlaylistKind, and playlist_to_json owns the
 * buffer that write_playlist fills.
 */
#include "models/playlist.h"

#include "json/json_record.h"

namespace tarvelo {
namespace {

using OptionalText = OptionalKind<TextKind>;

// Order is part of the format: keys are written in it, and a playlist given as an array is matched
// by place, so in ["a","b",null,"c",...] the null is version and "c" is createdAt.
constexpr FieldSpec<Playlist> kPlaylistFields[] = {
    field<&Playlist::id, TextKind>("id"),
    field<&Playlist::name, TextKind>("name"),
    optional_field<&Playlist::version, OptionalText>("version"),
    field<&Playlist::createdAt, TextKind>("createdAt"),
    field<&Playlist::updatedAt, TextKind>("updatedAt"),
    field<&Playlist::tracks, TrackListKind>("tracks"),
    optional_field<&Playlist::decks, OptionalKind<DeckListKind>>("decks"),
    optional_field<&Playlist::recordingStartTime, OptionalKind<I64Kind>>("recordingStartTime"),
    optional_field<&Playlist::recordingEndTime, OptionalKind<I64Kind>>("recordingEndTime"),
};
// A wrong type reports the first text as expected, an array of the wrong length the second, so its
// 9 must follow the table.
constexpr RecordSpec<Playlist> kPlaylistSpec{"struct Playlist", "struct Playlist with 9 elements", kPlaylistFields};

}  // namespace

bool PlaylistKind::from_json(JsonReader& r, Playlist& out) { return record_from_json(r, kPlaylistSpec, out); }
bool PlaylistKind::from_value(const nlohmann::json& v, Playlist& out, JsonError& err) {
  return record_from_value(v, kPlaylistSpec, out, err);
}
bool PlaylistKind::from_content(Content& c, Playlist& out, JsonError& err) {
  return record_from_content(c, kPlaylistSpec, out, err);
}
void PlaylistKind::write(CompactWriter& w, const Playlist& v) { write_record(w, kPlaylistSpec, v); }
void PlaylistKind::write(PrettyWriter& w, const Playlist& v) { write_record(w, kPlaylistSpec, v); }

JsonResult<Playlist> playlist_from_json(std::string_view text) { return read_whole_text<PlaylistKind>(text); }

void write_playlist(CompactWriter& writer, const Playlist& playlist) { PlaylistKind::write(writer, playlist); }
void write_playlist_pretty(PrettyWriter& writer, const Playlist& playlist) { PlaylistKind::write(writer, playlist); }

std::string playlist_to_json(const Playlist& playlist) {
  std::string out;
  // A starting size only; longer playlists grow the string.
  out.reserve(128);
  CompactWriter writer(out);
  write_playlist(writer, playlist);
  return out;
}

}  // namespace tarvelo
