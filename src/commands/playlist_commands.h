#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/safe_file.h"
#include "core/command_answer.h"
#include "models/playlist.h"

namespace tarvelo {

// One playlist file read whole and parsed; the error is the system's text or the reader's.
std::expected<Playlist, std::string> read_playlist_file(const std::filesystem::path& path);

// Replaces the file at `path` with the playlist, pretty-printed. Its folder must exist.
std::expected<void, std::string> write_playlist_file(const Playlist& playlist, const std::filesystem::path& path);

// Replaces the file at `path` with the text of a set (a playlist file or the autosave). A text
// that a load would refuse as too large is refused instead, nothing written, with a text that
// says why and what to do: "Set too large to save: its file would be 257 MiB, and a set file
// over 256 MiB could not be opened again. Remove some pictures or tracks, then save again;
// nothing was written".
std::expected<void, std::string> write_set_text(const std::filesystem::path& path, std::string_view text);

// [path, name] for every path that leads to a readable playlist, in the order given; every
// other path is left out, without a word unless the system lacked what reading needs
// (descriptors, memory): that is told to `log`.
std::vector<std::pair<std::string, std::string>> recent_playlist_entries(const std::vector<std::string>& paths,
                                                                         const RefusalLog& log = nullptr);

// The playlist at `path` as compact JSON.
CommandAnswer load_playlist(const std::string& path);
// Answers "null".
CommandAnswer save_playlist(const Playlist& playlist, const std::string& path);
// A compact JSON array of [path, name] pairs. Never fails.
CommandAnswer list_recent_playlists(const std::vector<std::string>& paths, const RefusalLog& log = nullptr);

}  // namespace tarvelo
