#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/app_paths.h"

namespace tarvelo {

// The application data folder of `folders`, created with its parents on every call.
// Errors: the folder's own ("unknown path" when no folder can be had), else the system's text.
std::expected<std::filesystem::path, std::string> ensure_app_data_dir(const AppFolders& folders);

// "config.json" in the application data folder, which is created when missing.
std::expected<std::filesystem::path, std::string> config_path(const AppFolders& folders);

// "autosave.json" in the application data folder, which is created when missing.
std::expected<std::filesystem::path, std::string> autosave_path(const AppFolders& folders);

// The keys under which calls on these two files are put in order (see file_order.h). Taken
// where a call arrives, so they neither create nor touch anything.
std::string config_order_key(const AppFolders& folders);
std::string autosave_order_key(const AppFolders& folders);

}  // namespace tarvelo
