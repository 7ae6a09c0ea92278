#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tarvelo {

inline constexpr const char* kAppIdentifier = "com.tarvelo.app";

// The application's roaming data folder (configuration, autosave, fonts) and its local log
// folder, as the program hands them to the commands and the session log. Each is the folder
// (not created here) or the error text every use of it answers: "unknown path" when no folder
// can be had. Tests give folders of their own instead of changing the environment.
struct AppFolders {
  std::expected<std::filesystem::path, std::string> data;
  std::expected<std::filesystem::path, std::string> logs;
};

// The folders the environment names (XDG_DATA_HOME and XDG_STATE_HOME, else under HOME), read
// when the application state is made.
AppFolders app_folders_from_environment();

}  // namespace tarvelo
