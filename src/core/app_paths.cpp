/*
 * Works out the data and log folders from environment variables, without touching the disk. Each
 * lookup tries its XDG variable, then HOME, and otherwise yields an error. The two are
 * independent, so one can succeed while the other fails.
 */
#include "core/app_paths.h"

#include <cstdlib>

namespace tarvelo {
namespace {

// An XDG variable counts only when it holds an absolute path.
std::expected<std::filesystem::path, std::string> xdg_dir(const char* variable, const char* home_suffix) {
  // An empty value fails the slash test on its terminator and, like an unset one, falls through to
  // HOME.
  if (const char* v = std::getenv(variable); v && v[0] == '/') return std::filesystem::path(v);
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home) / home_suffix;
  return std::unexpected(std::string("unknown path"));
}

std::expected<std::filesystem::path, std::string> app_data_dir() {
  auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / kAppIdentifier;
}

std::expected<std::filesystem::path, std::string> app_log_dir() {
  auto base = xdg_dir("XDG_STATE_HOME", ".local/state");
  if (!base) return base;
  return *base / kAppIdentifier / "logs";
}

}  // namespace

AppFolders app_folders_from_environment() { return {app_data_dir(), app_log_dir()}; }

}  // namespace tarvelo
