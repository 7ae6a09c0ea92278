#include "commands/autosave_commands.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>

#include "commands/app_folder.h"
#include "commands/playlist_commands.h"
#include "commands/safe_file.h"
#include "core/system_error.h"
#include "models/autosave.h"
#include "models/utf8_text.h"
#include "json/json_writer.h"

namespace tarvelo {

CommandAnswer save_autosave(const AppFolders& folders, const Playlist& playlist,
                            const std::optional<std::string>& original_path, const SystemClock& clock) {
  auto path = autosave_path(folders);
  if (!path) return std::unexpected(std::move(path.error()));
  const AutosaveData record{
      .playlist = playlist, .originalPath = original_path, .savedAt = format_utc_rfc3339(clock())};
  std::string text;
  PrettyWriter writer(text);
  write_autosave_pretty(writer, record);
  if (auto written = write_set_text(*path, text); !written)
    return std::unexpected("Failed to write autosave: " + written.error());
  return "null";
}

namespace {

namespace fs = std::filesystem;

// "autosave-unreadable-20250614T210733Z.json", then "-2", "-3"... before ".json" while taken.
std::string set_aside_name(std::chrono::system_clock::time_point time, int attempt) {
  std::string name = "autosave-unreadable-" + format_utc_compact(time);
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + ".json";
}

// Moves the file to a free name of its own beside it; answers that name. Never replaces a file.
std::expected<std::string, std::string> set_aside(const fs::path& path, std::chrono::system_clock::time_point time) {
  for (int attempt = 1;; ++attempt) {
    std::string name = set_aside_name(time, attempt);
    const fs::path target = path.parent_path() / name;
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return name;
    if (errno != EEXIST) return std::unexpected(system_error_text(errno));
  }
}

// The autosave may be the only copy of the set a DJ was playing: one that was read whole and does
// not read as an autosave is not left where the session's first change would write over it, but
// kept under a name of its own.
std::string set_aside_damaged(const fs::path& path, const std::string& error, const SystemClock& clock) {
  auto kept = set_aside(path, clock());
  if (!kept) return error + "; it could not be set aside: " + kept.error();
  return error + "; kept as " + *kept;
}

}  // namespace

CommandAnswer load_autosave(const AppFolders& folders, const SystemClock& clock) {
  auto path = autosave_path(folders);
  if (!path) return std::unexpected(std::move(path.error()));
  auto present = file_presence(*path);
  if (!present) return std::unexpected("Failed to read autosave: " + present.error());
  if (!*present) return "null";
  // A file that could not be opened or read whole (no descriptor left, access refused, too large,
  // a folder) says nothing about its content: it stays, to be offered once it can be read.
  auto bytes = read_file_bytes(*path);
  if (!bytes) return std::unexpected("Failed to read autosave: " + bytes.error());
  if (!is_valid_utf8(*bytes))
    return std::unexpected(
        set_aside_damaged(*path, "Failed to read autosave: " + std::string(kInvalidUtf8Text), clock));
  auto record = autosave_from_json(*bytes);
  if (!record)
    return std::unexpected(set_aside_damaged(*path, "Failed to parse autosave: " + record.error().display(), clock));
  return autosave_to_json(*record);
}

CommandAnswer delete_autosave(const AppFolders& folders) {
  auto path = autosave_path(folders);
  if (!path) return std::unexpected(std::move(path.error()));
  auto present = file_presence(*path);
  if (!present) return std::unexpected("Failed to delete autosave: " + present.error());
  if (!*present) return "null";
  if (auto removed = remove_file(*path); !removed)
    return std::unexpected("Failed to delete autosave: " + removed.error());
  return "null";
}

CommandAnswer has_autosave(const AppFolders& folders) {
  auto path = autosave_path(folders);
  if (!path) return std::unexpected(std::move(path.error()));
  auto present = file_presence(*path);
  if (!present) return std::unexpected(std::move(present.error()));
  return *present ? "true" : "false";
}

}  // namespace tarvelo
