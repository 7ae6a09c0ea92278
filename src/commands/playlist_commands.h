#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/command_answer.h"
#include "models/playlist.h"

namespace tarvelo {

// One playlist file read whole and parsed; the error is the system's text or the reader's.
std::expected<Playlist, std::string> read_playlist_file(const std::filesystem::path& path);

// Replaces the file at `path` with the playlist, pretty-printed. Its folder must exist.
std::expected<void, std::string> write_playlist_file(const Playlist& playlist, const std::filesystem::path& path);

// [path, name] for every path that leads to a readable playlist, in the order given; every
// other path is left out without a word.
std::vector<std::pair<std::string, std::string>> recent_playlist_entries(const std::vector<std::string>& paths);

// The playlist at `path` as compact JSON.
CommandAnswer load_playlist(const std::string& path);
// Answers "null".
CommandAnswer save_playlist(const Playlist& playlist, const std::string& path);
// A compact JSON array of [path, name] pairs. Never fails.
CommandAnswer list_recent_playlists(const std::vector<std::string>& paths);

}  // namespace tarvelo
