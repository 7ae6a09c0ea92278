#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/command_answer.h"
#include "models/playlist.h"
#include "models/validation_result.h"

namespace tarvelo {

// The content findings of a playlist that the reader let through: empty texts, repeated track
// ids, a recording that ends before it starts. Errors make it invalid, warnings do not; the
// playlist itself is never changed.
ValidationResult validate_playlist(const Playlist& playlist);

// The playlist in the file and its findings. Errors: "Cannot read file: ..." or
// "Invalid JSON format: ...".
std::expected<std::pair<Playlist, ValidationResult>, std::string> load_playlist_checked(
    const std::filesystem::path& path);

// The findings of the playlist in `json`, as compact JSON. Refuses, with "Invalid JSON format: ...",
// what the reader refuses and a playlist nested too deep for a save call to carry it.
CommandAnswer validate_playlist_json(std::string_view json);

// {"playlist":...,"validation":...} for the file at `path`, also when the playlist is invalid.
CommandAnswer load_playlist_validated(const std::string& path);

}  // namespace tarvelo
