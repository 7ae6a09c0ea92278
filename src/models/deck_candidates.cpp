#include "models/deck_candidates.h"

namespace tarvelo {
namespace {

constexpr FieldSpec<TrackCandidate> track_candidate_fields[] = {
    field<&TrackCandidate::id, TextKind>("id"),
    field<&TrackCandidate::title, TextKind>("title"),
    field<&TrackCandidate::artist, TextKind>("artist"),
    optional_field<&TrackCandidate::image, OptionalKind<TextKind>>("image"),
};
constexpr RecordSpec<TrackCandidate> track_candidate_spec{"struct TrackCandidate", "struct TrackCandidate with 4 elements",
                                                          track_candidate_fields};

using OptionalCandidateKind = OptionalKind<TrackCandidateKind>;

constexpr FieldSpec<DeckCandidates> deck_candidates_fields[] = {
    field<&DeckCandidates::deckId, TextKind>("deckId"),
    optional_field<&DeckCandidates::lastPlayed, OptionalCandidateKind>("lastPlayed"),
    optional_field<&DeckCandidates::nextUnplayed, OptionalCandidateKind>("nextUnplayed"),
    optional_field<&DeckCandidates::currentlyPlaying, OptionalCandidateKind>("currentlyPlaying"),
};
constexpr RecordSpec<DeckCandidates> deck_candidates_spec{"struct DeckCandidates", "struct DeckCandidates with 4 elements",
                                                          deck_candidates_fields};

}  // namespace

bool TrackCandidateKind::from_json(JsonReader& r, TrackCandidate& out) {
  return record_from_json(r, track_candidate_spec, out);
}
bool TrackCandidateKind::from_value(const nlohmann::json& v, TrackCandidate& out, JsonError& err) {
  return record_from_value(v, track_candidate_spec, out, err);
}
bool TrackCandidateKind::from_content(Content& c, TrackCandidate& out, JsonError& err) {
  return record_from_content(c, track_candidate_spec, out, err);
}
void TrackCandidateKind::write(CompactWriter& w, const TrackCandidate& v) { write_record(w, track_candidate_spec, v); }
void TrackCandidateKind::write(PrettyWriter& w, const TrackCandidate& v) { write_record(w, track_candidate_spec, v); }

bool DeckCandidatesKind::from_json(JsonReader& r, DeckCandidates& out) {
  return record_from_json(r, deck_candidates_spec, out);
}
bool DeckCandidatesKind::from_value(const nlohmann::json& v, DeckCandidates& out, JsonError& err) {
  return record_from_value(v, deck_candidates_spec, out, err);
}
bool DeckCandidatesKind::from_content(Content& c, DeckCandidates& out, JsonError& err) {
  return record_from_content(c, deck_candidates_spec, out, err);
}
void DeckCandidatesKind::write(CompactWriter& w, const DeckCandidates& v) { write_record(w, deck_candidates_spec, v); }
void DeckCandidatesKind::write(PrettyWriter& w, const DeckCandidates& v) { write_record(w, deck_candidates_spec, v); }

JsonResult<DeckCandidates> deck_candidates_from_value(const nlohmann::json& value) {
  return read_value<DeckCandidatesKind>(value);
}
JsonResult<DeckCandidates> deck_candidates_from_json(JsonReader& reader) { return read_at<DeckCandidatesKind>(reader); }
JsonResult<DeckCandidates> deck_candidates_from_content(Content& content) {
  return read_content<DeckCandidatesKind>(content);
}

JsonResult<TrackCandidate> track_candidate_from_value(const nlohmann::json& value) {
  return read_value<TrackCandidateKind>(value);
}
JsonResult<TrackCandidate> track_candidate_from_json(JsonReader& reader) { return read_at<TrackCandidateKind>(reader); }
JsonResult<TrackCandidate> track_candidate_from_content(Content& content) {
  return read_content<TrackCandidateKind>(content);
}
JsonResult<std::optional<TrackCandidate>> optional_track_candidate_from_json(JsonReader& reader) {
  return read_at<OptionalCandidateKind>(reader);
}
JsonResult<std::optional<TrackCandidate>> optional_track_candidate_from_content(Content& content) {
  return read_content<OptionalCandidateKind>(content);
}

void write_deck_candidates(CompactWriter& writer, const DeckCandidates& candidates) {
  DeckCandidatesKind::write(writer, candidates);
}
void write_track_candidate(CompactWriter& writer, const TrackCandidate& candidate) {
  TrackCandidateKind::write(writer, candidate);
}

}  // namespace tarvelo
