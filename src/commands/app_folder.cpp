#include "commands/app_folder.h"

#include "commands/file_order.h"
#include "commands/safe_file.h"
#include "lib/platform/app_paths.h"

namespace tarvelo {
namespace {

std::expected<std::filesystem::path, std::string> file_in_app_data_dir(const char* name) {
  auto folder = ensure_app_data_dir();
  if (!folder) return folder;
  return *folder / name;
}

// Without a data folder the call fails anyway; any fixed key will do for it.
std::string order_key_in_app_data_dir(const char* name) {
  auto folder = app_data_dir();
  return folder ? file_order_key(*folder / name) : std::string(name);
}

}  // namespace

std::expected<std::filesystem::path, std::string> ensure_app_data_dir() {
  auto folder = app_data_dir();
  if (!folder) return folder;
  if (auto created = create_folders(*folder); !created) return std::unexpected(std::move(created.error()));
  return folder;
}

std::expected<std::filesystem::path, std::string> config_path() { return file_in_app_data_dir("config.json"); }

std::expected<std::filesystem::path, std::string> autosave_path() { return file_in_app_data_dir("autosave.json"); }

std::string config_order_key() { return order_key_in_app_data_dir("config.json"); }

std::string autosave_order_key() { return order_key_in_app_data_dir("autosave.json"); }

}  // namespace tarvelo
