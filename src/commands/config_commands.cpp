/*
 * Answers the configuration commands from "config.json" in the data folder. Loading parses the
 * file into a record and writes that record out again, so the answer is normalised JSON and not
 * the file's own text. Errors of each step are passed on without a prefix.
 */
#include "commands/config_commands.h"

#include "commands/app_folder.h"
#include "commands/safe_file.h"
#include "json/json_writer.h"

namespace tarvelo {

Config default_config() {
  Config config;
  config.language = Language::fr;
  config.decks = {
      Deck{.id = "deck-1", .name = "Vinyl 1", .type = DeckType::vinyl, .order = 1},
      Deck{.id = "deck-2", .name = "Vinyl 2", .type = DeckType::vinyl, .order = 2},
  };
  return config;
}

CommandAnswer load_config(const AppFolders& folders) {
  auto path = config_path(folders);
  if (!path) return std::unexpected(std::move(path.error()));
  auto present = file_presence(*path);
  if (!present) return std::unexpected(std::move(present.error()));
  // Decided before reading, because no file is a normal state here, while a failed read is an
  // error.
  if (!*present) return config_to_json(default_config());
  auto text = read_text_file(*path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto config = config_from_json(*text);
  if (!config) return std::unexpected(config.error().display());
  return config_to_json(*config);
}

CommandAnswer save_config(const AppFolders& folders, const Config& config) {
  auto path = config_path(folders);
  if (!path) return std::unexpected(std::move(path.error()));
  // The text is complete in memory before the file is touched.
  std::string text;
  PrettyWriter writer(text);
  write_config_pretty(writer, config);
  if (auto written = write_file_atomically(*path, text); !written) return std::unexpected(std::move(written.error()));
  return "null";
}

}  // namespace tarvelo
