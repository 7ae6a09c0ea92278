/*
 * Maps a deck's candidate tracks to and from JSON with two field tables, one nested in the other.
 * The outer record holds up to three tracks, and each of them is read and written through the
 * inner record's kind, so a change to the track table shows in all three places. The functions at
 * the end only pair a reader or writer with the matching spec.
 */
#include "models/deck_candidates.h"

#include "json/json_record.h"

namespace tarvelo {
namespace {

// The three plain fields must be present, while image may be left out. As in the other record
// tables, the order here is the order of the keys written.
constexpr FieldSpec<TrackCandidate> kTrackCandidateFields[] = {
    field<&TrackCandidate::id, TextKind>("id"),
    field<&TrackCandidate::title, TextKind>("title"),
    field<&TrackCandidate::artist, TextKind>("artist"),
    optional_field<&TrackCandidate::image, OptionalKind<TextKind>>("image"),
};
constexpr RecordSpec<TrackCandidate> kTrackCandidateSpec{
    "struct TrackCandidate", "struct TrackCandidate with 4 elements", kTrackCandidateFields};

using OptionalCandidateKind = OptionalKind<TrackCandidateKind>;

// Only deckId is required. An empty track is left out when writing rather than written as null, so
// a record with no candidates becomes {"deckId":"deck-1"}.
constexpr FieldSpec<DeckCandidates> kDeckCandidatesFields[] = {
    field<&DeckCandidates::deckId, TextKind>("deckId"),
    optional_field<&DeckCandidates::lastPlayed, OptionalCandidateKind>("lastPlayed"),
    optional_field<&DeckCandidates::nextUnplayed, OptionalCandidateKind>("nextUnplayed"),
    optional_field<&DeckCandidates::currentlyPlaying, OptionalCandidateKind>("currentlyPlaying"),
};
// The 4 counts the optional fields too, and has to be kept in step with the table by hand.
constexpr RecordSpec<DeckCandidates> kDeckCandidatesSpec{
    "struct DeckCandidates", "struct DeckCandidates with 4 elements", kDeckCandidatesFields};

}  // namespace

bool TrackCandidateKind::from_json(JsonReader& r, TrackCandidate& out) {
  return record_from_json(r, kTrackCandidateSpec, out);
}
bool TrackCandidateKind::from_value(const nlohmann::json& v, TrackCandidate& out, JsonError& err) {
  return record_from_value(v, kTrackCandidateSpec, out, err);
}
bool TrackCandidateKind::from_content(Content& c, TrackCandidate& out, JsonError& err) {
  return record_from_content(c, kTrackCandidateSpec, out, err);
}
void TrackCandidateKind::write(CompactWriter& w, const TrackCandidate& v) { write_record(w, kTrackCandidateSpec, v); }
void TrackCandidateKind::write(PrettyWriter& w, const TrackCandidate& v) { write_record(w, kTrackCandidateSpec, v); }

bool DeckCandidatesKind::from_json(JsonReader& r, DeckCandidates& out) {
  return record_from_json(r, kDeckCandidatesSpec, out);
}
bool DeckCandidatesKind::from_value(const nlohmann::json& v, DeckCandidates& out, JsonError& err) {
  return record_from_value(v, kDeckCandidatesSpec, out, err);
}
bool DeckCandidatesKind::from_content(Content& c, DeckCandidates& out, JsonError& err) {
  return record_from_content(c, kDeckCandidatesSpec, out, err);
}
void DeckCandidatesKind::write(CompactWriter& w, const DeckCandidates& v) { write_record(w, kDeckCandidatesSpec, v); }
void DeckCandidatesKind::write(PrettyWriter& w, const DeckCandidates& v) { write_record(w, kDeckCandidatesSpec, v); }

}  // namespace tarvelo
