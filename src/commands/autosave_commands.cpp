#include "commands/autosave_commands.h"

#include "commands/app_folder.h"
#include "commands/safe_file.h"
#include "models/autosave.h"
#include "json/json_writer.h"

namespace tarvelo {

CommandAnswer save_autosave(const AppFolders& folders, const Playlist& playlist,
                            const std::optional<std::string>& original_path, const SystemClock& clock) {
  auto path = autosave_path(folders);
  if (!path) return std::unexpected(std::move(path.error()));
  const AutosaveData record{.playlist = playlist, .originalPath = original_path, .savedAt = format_saved_at(clock())};
  std::string text;
  PrettyWriter writer(text);
  write_autosave_pretty(writer, record);
  if (auto written = write_file_atomically(*path, text); !written)
    return std::unexpected("Failed to write autosave: " + written.error());
  return "null";
}

CommandAnswer load_autosave(const AppFolders& folders) {
  auto path = autosave_path(folders);
  if (!path) return std::unexpected(std::move(path.error()));
  auto present = file_presence(*path);
  if (!present) return std::unexpected("Failed to read autosave: " + present.error());
  if (!*present) return "null";
  auto text = read_text_file(*path);
  if (!text) return std::unexpected("Failed to read autosave: " + text.error());
  auto record = autosave_from_json(*text);
  if (!record) return std::unexpected("Failed to parse autosave: " + record.error().display());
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
