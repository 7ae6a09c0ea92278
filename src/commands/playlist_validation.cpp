/*
 * Checks the content of playlists that already parsed, and offers that check for a playlist in
 * memory, for JSON text and for a file. The entry points share one path: obtain the text, parse
 * it, run validate_playlist, then hand back the result. Failing to read or parse ends that path
 * with a prefixed error, while content findings are part of a successful answer, even when they
 * make the playlist invalid.
 */
#include "commands/playlist_validation.h"

#include <unordered_set>

#include "commands/safe_file.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace tarvelo {
namespace {

constexpr std::string_view kCannotRead = "Cannot read file: ";
constexpr std::string_view kInvalidJson = "Invalid JSON format: ";

// Keeps the flag and the lists in step: adding an error clears isValid, adding a warning leaves it
// alone. A result without errors stays valid because the flag starts out true.
class Findings {
 public:
  void error(ValidationErrorType type, std::string field, std::string message) {
    result_.isValid = false;
    result_.errors.push_back({type, std::move(field), std::move(message)});
  }
  void warning(std::string field, std::string message) {
    result_.warnings.push_back({ValidationErrorType::warning, std::move(field), std::move(message)});
  }
  // Moves the result out, so it must be the last call on the object.
  ValidationResult take() { return std::move(result_); }

 private:
  ValidationResult result_;
};

}  // namespace

// Findings are appended as the checks run: playlist fields, then tracks by position, then
// recording times. Callers see that order within each list.
ValidationResult validate_playlist(const Playlist& playlist) {
  Findings findings;
  if (playlist.id.empty()) findings.error(ValidationErrorType::missing_field, "id", "Playlist ID is missing");
  if (playlist.name.empty()) findings.warning("name", "Playlist has no name");
  if (playlist.createdAt.empty()) findings.warning("createdAt", "Creation date is missing");

  // The views point into the ids of `playlist`, which is const here and outlives the set, so no id
  // is copied.
  std::unordered_set<std::string_view> seen_ids;
  for (std::size_t i = 0; i < playlist.tracks.size(); ++i) {
    const Track& track = playlist.tracks[i];
    // Field paths count from zero and messages from one: i = 11 gives "tracks[11]" and "Track 12".
    const std::string prefix = "tracks[" + std::to_string(i) + "]";
    const std::string number = std::to_string(i + 1);
    // Empty ids never enter the set, so two of them are two missing ids and not a duplicate. For a
    // filled id the insert fails from its second use on, so three equal ids give two errors.
    if (track.id.empty()) {
      findings.error(ValidationErrorType::missing_field, prefix + ".id", "Track " + number + " has no ID");
    } else if (!seen_ids.insert(track.id).second) {
      findings.error(ValidationErrorType::invalid_value, prefix + ".id", "Duplicate track ID: " + track.id);
    }
    if (track.deckId.empty())
      findings.error(ValidationErrorType::missing_field, prefix + ".deckId",
                     "Track " + number + " has no deck assigned");
    // A title or an artist alone is enough, and a single space counts as text.
    if (track.title.empty() && track.artist.empty())
      findings.warning(prefix + ".title", "Track " + number + " has no title or artist");
    for (std::size_t j = 0; j < track.playHistory.size(); ++j) {
      if (!track.playHistory[j].startedAt.empty()) continue;
      findings.warning(prefix + ".playHistory[" + std::to_string(j) + "].startedAt",
                       "Track " + number + " play record " + std::to_string(j + 1) + " has no start time");
    }
  }

  // Both times must be present to be compared. Equal times pass; 1000 followed by 999 does not.
  if (playlist.recordingStartTime && playlist.recordingEndTime &&
      *playlist.recordingEndTime < *playlist.recordingStartTime)
    findings.error(ValidationErrorType::invalid_value, "recordingEndTime", "Recording end time is before start time");
  return findings.take();
}

std::expected<std::pair<Playlist, ValidationResult>, std::string> load_playlist_checked(
    const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::unexpected(std::string(kCannotRead) + text.error());
  auto playlist = playlist_from_json(*text);
  if (!playlist) return std::unexpected(std::string(kInvalidJson) + playlist.error().display());
  // Must run before the playlist is moved into the pair below.
  ValidationResult result = validate_playlist(*playlist);
  return std::pair{std::move(*playlist), std::move(result)};
}

// The nesting check comes before the parse because the reader skips unknown members at whatever
// depth. The two added brackets stand for the call's two levels: with a limit of 512, a playlist
// nested 510 deep passes and 511 is refused.
CommandAnswer validate_playlist_json(std::string_view json) {
  // The text is judged for a session that will save it: a save or autosave call carries the
  // playlist two levels down ({"args": {"playlist": ...}}), and a call nested deeper than the
  // value tree takes is refused whole, so such a playlist could never be kept.
  if (auto refusal = value_tree_nesting_refusal("[[" + std::string(json)))
    return std::unexpected(std::string(kInvalidJson) + *refusal);
  auto playlist = playlist_from_json(json);
  if (!playlist) return std::unexpected(std::string(kInvalidJson) + playlist.error().display());
  return validation_result_to_json(validate_playlist(*playlist));
}

CommandAnswer load_playlist_validated(const std::string& path) {
  auto checked = load_playlist_checked(path);
  // The error already carries its prefix and is passed on as it is.
  if (!checked) return std::unexpected(std::move(checked.error()));
  std::string out;
  CompactWriter writer(out);
  writer.begin_object();
  writer.key("playlist");
  write_playlist(writer, checked->first);
  writer.key("validation");
  write_validation_result(writer, checked->second);
  writer.end_object();
  return out;
}

}  // namespace tarvelo
