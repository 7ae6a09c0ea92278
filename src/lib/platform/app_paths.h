#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tarvelo {

inline constexpr const char* kAppIdentifier = "com.tarvelo.app";

// The application's roaming data folder (configuration, autosave, fonts) and its local log
// folder. Resolved from the environment on every call, never created here; the error text
// is "unknown path" when no folder can be had.
std::expected<std::filesystem::path, std::string> app_data_dir();
std::expected<std::filesystem::path, std::string> app_log_dir();

}  // namespace tarvelo
