#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tarvelo {

// The application data folder, resolved anew and created with its parents on every call.
// Errors: "unknown path" when no folder can be had, else the system's text.
std::expected<std::filesystem::path, std::string> ensure_app_data_dir();

// "config.json" in the application data folder, which is created when missing.
std::expected<std::filesystem::path, std::string> config_path();

// "autosave.json" in the application data folder, which is created when missing.
std::expected<std::filesystem::path, std::string> autosave_path();

// The keys under which calls on these two files are put in order (see file_order.h). Taken
// where a call arrives, so they neither create nor touch anything.
std::string config_order_key();
std::string autosave_order_key();

}  // namespace tarvelo
