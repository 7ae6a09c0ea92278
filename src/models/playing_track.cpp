/*
 * Turns one PlayingTrack into JSON and back. A single field table feeds the three readers (text,
 * value tree, buffered content) and both writers, so a change to the table reaches them all
 * together.
 */
#include "models/playing_track.h"

#include "json/json_record.h"

namespace tarvelo {
namespace {

// Keys are written in this order, and an absent image or qrCodeUrl leaves its key out, as the
// header's example shows.
constexpr FieldSpec<PlayingTrack> kPlayingTrackFields[] = {
    field<&PlayingTrack::id, TextKind>("id"),
    field<&PlayingTrack::title, TextKind>("title"),
    field<&PlayingTrack::artist, TextKind>("artist"),
    optional_field<&PlayingTrack::image, OptionalKind<TextKind>>("image"),
    field<&PlayingTrack::deckName, TextKind>("deckName"),
    optional_field<&PlayingTrack::qrCodeUrl, OptionalKind<TextKind>>("qrCodeUrl"),
};
// The 6 is typed by hand and has to follow the number of rows above.
constexpr RecordSpec<PlayingTrack> kPlayingTrackSpec{"struct PlayingTrack", "struct PlayingTrack with 6 elements",
                                                     kPlayingTrackFields};

}  // namespace

bool PlayingTrackKind::from_json(JsonReader& r, PlayingTrack& out) {
  return record_from_json(r, kPlayingTrackSpec, out);
}
bool PlayingTrackKind::from_value(const nlohmann::json& v, PlayingTrack& out, JsonError& err) {
  return record_from_value(v, kPlayingTrackSpec, out, err);
}
bool PlayingTrackKind::from_content(Content& c, PlayingTrack& out, JsonError& err) {
  return record_from_content(c, kPlayingTrackSpec, out, err);
}
void PlayingTrackKind::write(CompactWriter& w, const PlayingTrack& v) { write_record(w, kPlayingTrackSpec, v); }
void PlayingTrackKind::write(PrettyWriter& w, const PlayingTrack& v) { write_record(w, kPlayingTrackSpec, v); }

}  // namespace tarvelo
