/*
 * Builds the paths and ordering keys of two JSON files in the data folder; asking for a path goes
 * through ensure_app_data_dir and so creates the folder, while asking for a key does not.
 */
#include "commands/app_folder.h"

#include "commands/file_order.h"
#include "commands/safe_file.h"

namespace tarvelo {
namespace {

std::expected<std::filesystem::path, std::string> file_in_app_data_dir(const AppFolders& folders, const char* name) {
  auto folder = ensure_app_data_dir(folders);
  if (!folder) return folder;
  return *folder / name;
}

// Without a data folder the call fails anyway; any fixed key will do for it.
std::string order_key_in_app_data_dir(const AppFolders& folders, const char* name) {
  // The bare name still keeps the two files' keys apart, as "config.json" and "autosave.json".
  return folders.data ? file_order_key(*folders.data / name) : std::string(name);
}

}  // namespace

std::expected<std::filesystem::path, std::string> ensure_app_data_dir(const AppFolders& folders) {
  // The folder is itself an expected, so returning it hands its own error on unchanged;
  // dereferencing it is valid only past this check.
  if (!folders.data) return folders.data;
  if (auto created = create_folders(*folders.data); !created) return std::unexpected(std::move(created.error()));
  return folders.data;
}

std::expected<std::filesystem::path, std::string> config_path(const AppFolders& folders) {
  return file_in_app_data_dir(folders, "config.json");
}

std::expected<std::filesystem::path, std::string> autosave_path(const AppFolders& folders) {
  return file_in_app_data_dir(folders, "autosave.json");
}

std::string config_order_key(const AppFolders& folders) { return order_key_in_app_data_dir(folders, "config.json"); }

std::string autosave_order_key(const AppFolders& folders) {
  return order_key_in_app_data_dir(folders, "autosave.json");
}

}  // namespace tarvelo
