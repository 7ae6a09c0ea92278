#include "models/playing_track.h"

namespace tarvelo {
namespace {

constexpr FieldSpec<PlayingTrack> playing_track_fields[] = {
    field<&PlayingTrack::id, TextKind>("id"),
    field<&PlayingTrack::title, TextKind>("title"),
    field<&PlayingTrack::artist, TextKind>("artist"),
    optional_field<&PlayingTrack::image, OptionalKind<TextKind>>("image"),
    field<&PlayingTrack::deckName, TextKind>("deckName"),
    optional_field<&PlayingTrack::qrCodeUrl, OptionalKind<TextKind>>("qrCodeUrl"),
};
constexpr RecordSpec<PlayingTrack> playing_track_spec{"struct PlayingTrack", "struct PlayingTrack with 6 elements",
                                                      playing_track_fields};

}  // namespace

bool PlayingTrackKind::from_json(JsonReader& r, PlayingTrack& out) { return record_from_json(r, playing_track_spec, out); }
bool PlayingTrackKind::from_value(const nlohmann::json& v, PlayingTrack& out, JsonError& err) {
  return record_from_value(v, playing_track_spec, out, err);
}
bool PlayingTrackKind::from_content(Content& c, PlayingTrack& out, JsonError& err) {
  return record_from_content(c, playing_track_spec, out, err);
}
void PlayingTrackKind::write(CompactWriter& w, const PlayingTrack& v) { write_record(w, playing_track_spec, v); }
void PlayingTrackKind::write(PrettyWriter& w, const PlayingTrack& v) { write_record(w, playing_track_spec, v); }

JsonResult<PlayingTrack> playing_track_from_value(const nlohmann::json& value) {
  return read_value<PlayingTrackKind>(value);
}
JsonResult<std::vector<PlayingTrack>> playing_tracks_from_value(const nlohmann::json& value) {
  return read_value<PlayingTrackListKind>(value);
}
JsonResult<PlayingTrack> playing_track_from_json(JsonReader& reader) { return read_at<PlayingTrackKind>(reader); }
JsonResult<std::vector<PlayingTrack>> playing_tracks_from_json(JsonReader& reader) {
  return read_at<PlayingTrackListKind>(reader);
}
JsonResult<PlayingTrack> playing_track_from_content(Content& content) {
  return read_content<PlayingTrackKind>(content);
}
JsonResult<std::vector<PlayingTrack>> playing_tracks_from_content(Content& content) {
  return read_content<PlayingTrackListKind>(content);
}

void write_playing_track(CompactWriter& writer, const PlayingTrack& track) { PlayingTrackKind::write(writer, track); }

}  // namespace tarvelo
