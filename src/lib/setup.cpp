#include "lib/setup.h"

#include "lib/log_session.h"

namespace tarvelo {

std::expected<void, std::string> setup_backend(AppState& state) {
  auto log = open_log_session();
  if (!log) return std::unexpected("Failed to initialize log session: " + log.error());
  // Written before the log is shared, so no command can write ahead of it.
  (void)(*log)->write_entry("INFO", "APP", "Application started", std::string("Version ") + kAppVersion);
  state.log = std::move(*log);
  return {};
}

}  // namespace tarvelo
