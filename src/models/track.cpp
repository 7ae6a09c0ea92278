#include "models/track.h"

namespace tarvelo {
namespace {

using OptionalText = OptionalKind<TextKind>;

constexpr FieldSpec<PlayRecord> play_record_fields[] = {
    field<&PlayRecord::startedAt, TextKind>("startedAt"),
    optional_field<&PlayRecord::endedAt, OptionalText>("endedAt"),
};
constexpr RecordSpec<PlayRecord> play_record_spec{"struct PlayRecord", "struct PlayRecord with 2 elements",
                                                  play_record_fields};

constexpr FieldSpec<Track> track_fields[] = {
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
constexpr RecordSpec<Track> track_spec{"struct Track", "struct Track with 10 elements", track_fields};

}  // namespace

bool PlayRecordKind::from_json(JsonReader& r, PlayRecord& out) { return record_from_json(r, play_record_spec, out); }
bool PlayRecordKind::from_value(const nlohmann::json& v, PlayRecord& out, JsonError& err) {
  return record_from_value(v, play_record_spec, out, err);
}
bool PlayRecordKind::from_content(Content& c, PlayRecord& out, JsonError& err) {
  return record_from_content(c, play_record_spec, out, err);
}
void PlayRecordKind::write(CompactWriter& w, const PlayRecord& v) { write_record(w, play_record_spec, v); }
void PlayRecordKind::write(PrettyWriter& w, const PlayRecord& v) { write_record(w, play_record_spec, v); }

bool TrackKind::from_json(JsonReader& r, Track& out) { return record_from_json(r, track_spec, out); }
bool TrackKind::from_value(const nlohmann::json& v, Track& out, JsonError& err) {
  return record_from_value(v, track_spec, out, err);
}
bool TrackKind::from_content(Content& c, Track& out, JsonError& err) {
  return record_from_content(c, track_spec, out, err);
}
void TrackKind::write(CompactWriter& w, const Track& v) { write_record(w, track_spec, v); }
void TrackKind::write(PrettyWriter& w, const Track& v) { write_record(w, track_spec, v); }

JsonResult<Track> track_from_json(JsonReader& reader) { return read_at<TrackKind>(reader); }
JsonResult<std::vector<Track>> tracks_from_json(JsonReader& reader) { return read_at<TrackListKind>(reader); }
JsonResult<Track> track_from_value(const nlohmann::json& value) { return read_value<TrackKind>(value); }
JsonResult<std::vector<Track>> tracks_from_value(const nlohmann::json& value) {
  return read_value<TrackListKind>(value);
}
JsonResult<PlayRecord> play_record_from_json(JsonReader& reader) { return read_at<PlayRecordKind>(reader); }
JsonResult<std::vector<PlayRecord>> play_records_from_json(JsonReader& reader) {
  return read_at<PlayRecordListKind>(reader);
}
JsonResult<PlayRecord> play_record_from_value(const nlohmann::json& value) { return read_value<PlayRecordKind>(value); }
JsonResult<std::vector<PlayRecord>> play_records_from_value(const nlohmann::json& value) {
  return read_value<PlayRecordListKind>(value);
}

void write_track(CompactWriter& writer, const Track& track) { TrackKind::write(writer, track); }
void write_track_pretty(PrettyWriter& writer, const Track& track) { TrackKind::write(writer, track); }
void write_play_record(CompactWriter& writer, const PlayRecord& record) { PlayRecordKind::write(writer, record); }
void write_play_record_pretty(PrettyWriter& writer, const PlayRecord& record) {
  PlayRecordKind::write(writer, record);
}

}  // namespace tarvelo
