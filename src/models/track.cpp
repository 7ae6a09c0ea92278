/*
 * Ties the members of a track and a play to their JSON keys in two constexpr tables, and hands
 * these to the generic record functions. Reading from text, from a parsed tree or from buffered
 * content, and writing compact or pretty, go through the same table, so a key changed there
 * changes on every path at once.
 */
#include "models/track.h"

#include "json/json_record.h"

namespace tarvelo {
namespace {

using OptionalText = OptionalKind<TextKind>;

constexpr FieldSpec<PlayRecord> kPlayRecordFields[] = {
    field<&PlayRecord::startedAt, TextKind>("startedAt"),
    optional_field<&PlayRecord::endedAt, OptionalText>("endedAt"),
};
// The second text ends the error for an array of the wrong length: `["s1"]` gives "invalid length
// 1, expected struct PlayRecord with 2 elements". Its count must follow the table above.
constexpr RecordSpec<PlayRecord> kPlayRecordSpec{"struct PlayRecord", "struct PlayRecord with 2 elements",
                                                 kPlayRecordFields};

// The order here is the order of the written keys, of the positions in the array form, and of the
// search for a missing field: with `title` and `order` both absent, `title` is reported.
constexpr FieldSpec<Track> kTrackFields[] = {
    field<&Track::id, TextKind>("id"),
    field<&Track::title, TextKind>("title"),
    field<&Track::artist, TextKind>("artist"),
    optional_field<&Track::imageUrl, OptionalText>("imageUrl"),
    optional_field<&Track::imageBase64, OptionalText>("imageBase64"),
    optional_field<&Track::trackUrl, OptionalText>("trackUrl"),
    field<&Track::deckId, TextKind>("deckId"),
    field<&Track::order, U32Kind>("order"),
    field<&Track::isPlaying, BoolKind>("isPlaying"),
    field<&Track::playHistory, PlayRecordListKind>("playHistory"),
};
constexpr RecordSpec<Track> kTrackSpec{"struct Track", "struct Track with 10 elements", kTrackFields};

}  // namespace

bool PlayRecordKind::from_json(JsonReader& r, PlayRecord& out) { return record_from_json(r, kPlayRecordSpec, out); }
bool PlayRecordKind::from_value(const nlohmann::json& v, PlayRecord& out, JsonError& err) {
  return record_from_value(v, kPlayRecordSpec, out, err);
}
bool PlayRecordKind::from_content(Content& c, PlayRecord& out, JsonError& err) {
  return record_from_content(c, kPlayRecordSpec, out, err);
}
void PlayRecordKind::write(CompactWriter& w, const PlayRecord& v) { write_record(w, kPlayRecordSpec, v); }
void PlayRecordKind::write(PrettyWriter& w, const PlayRecord& v) { write_record(w, kPlayRecordSpec, v); }

bool TrackKind::from_json(JsonReader& r, Track& out) { return record_from_json(r, kTrackSpec, out); }
bool TrackKind::from_value(const nlohmann::json& v, Track& out, JsonError& err) {
  return record_from_value(v, kTrackSpec, out, err);
}
bool TrackKind::from_content(Content& c, Track& out, JsonError& err) {
  return record_from_content(c, kTrackSpec, out, err);
}
void TrackKind::write(CompactWriter& w, const Track& v) { write_record(w, kTrackSpec, v); }
void TrackKind::write(PrettyWriter& w, const Track& v) { write_record(w, kTrackSpec, v); }

}  // namespace tarvelo
