/*
 * Reads and writes playlists as JSON files, and answers commands with JSON text. Loading parses
 * the file into a Playlist and serialises it again, so the answer holds what the parser accepted,
 * not the file's own bytes. Saving builds the whole text in memory and checks its size before
 * writing. Failures travel back as strings in std::expected, except in the recent list, which
 * skips what it cannot read.
 */
#include "commands/playlist_commands.h"

#include "commands/safe_file.h"
#include "json/json_writer.h"

namespace tarvelo {

std::expected<Playlist, std::string> read_playlist_file(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto playlist = playlist_from_json(*text);
  // The parser's error is an object, so it is turned into text here to fit the string error
  // callers expect.
  if (!playlist) return std::unexpected(playlist.error().display());
  return std::move(*playlist);
}

std::expected<void, std::string> write_playlist_file(const Playlist& playlist, const std::filesystem::path& path) {
  std::string text;
  PrettyWriter writer(text);
  write_playlist_pretty(writer, playlist);
  return write_set_text(path, text);
}

std::expected<void, std::string> write_set_text(const std::filesystem::path& path, std::string_view text) {
  // Checked before the write, so a refusal leaves an existing file as it was; a text of exactly
  // kMaxFileBytes still passes.
  if (text.size() > kMaxFileBytes)
    return std::unexpected("Set too large to save: its file would be " + whole_mib_text(text.size()) +
                           ", and a set file over " + whole_mib_text(kMaxFileBytes) +
                           " could not be opened again. Remove some pictures or tracks, then save again; nothing "
                           "was written");
  return write_file_atomically(path, text);
}

std::vector<std::pair<std::string, std::string>> recent_playlist_entries(const std::vector<std::string>& paths,
                                                                         const RefusalLog& log) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& path : paths) {
    // A path that no longer exists is dropped without a log entry.
    if (!path_exists(path)) continue;
    auto playlist = read_playlist_file(path);
    if (!playlist) {
      // Left out all the same (the list never fails), but not as if the file were gone.
      if (log && is_resource_refusal(playlist.error()))
        log("Could not read a recent playlist", path + ": " + playlist.error());
      continue;
    }
    entries.emplace_back(path, std::move(playlist->name));
  }
  return entries;
}

CommandAnswer load_playlist(const std::string& path) {
  auto playlist = read_playlist_file(path);
  if (!playlist) return std::unexpected(std::move(playlist.error()));
  return playlist_to_json(*playlist);
}

CommandAnswer save_playlist(const Playlist& playlist, const std::string& path) {
  if (auto written = write_playlist_file(playlist, path); !written) return std::unexpected(std::move(written.error()));
  return "null";
}

CommandAnswer list_recent_playlists(const std::vector<std::string>& paths, const RefusalLog& log) {
  std::string out;
  CompactWriter writer(out);
  writer.begin_array();
  for (const auto& [path, name] : recent_playlist_entries(paths, log)) {
    // Each entry becomes a [path, name] pair in the order of the given paths; with no entries the
    // answer is an empty array.
    writer.begin_array();
    writer.string(path);
    writer.string(name);
    writer.end_array();
  }
  writer.end_array();
  return out;
}

}  // namespace tarvelo
