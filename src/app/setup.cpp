#include "app/setup.h"

#include "commands/safe_file.h"
#include "core/console.h"
#include "app/log_session.h"
#include "app/runtime.h"
#include "overlay/broadcaster.h"
#include "overlay/overlay_server.h"
#include "overlay/ws_state.h"

namespace tarvelo {

namespace {

// Saves that must write a file in place keep its old content in the data folder until the new
// one is synced. What a save killed on the way left there is named in the log at every start,
// and stays until the user removes it: only they can tell whether the file it came from holds
// their work.
void keep_in_place_backups(AppState& state) {
  if (!state.folders.data) return;
  const std::filesystem::path folder = *state.folders.data / "in-place-backups";
  set_in_place_backups({folder, [weak = std::weak_ptr(state.log)](std::string_view level, std::string_view message,
                                                                  std::string_view details) {
                          if (const auto log = weak.lock()) (void)log->write_entry(level, "FILE", message, details);
                        }});
  for (const auto& backup : leftover_in_place_backups(folder))
    (void)state.log->write_entry("WARN", "FILE", "A save in place left the old content of a file in a backup",
                                 backup.string());
}

}  // namespace

std::expected<void, std::string> setup_backend(AppState& state) {
  auto log = open_log_session(state.folders);
  if (!log) return std::unexpected("Failed to initialize log session: " + log.error());
  // Written before the log is shared, so no command can write ahead of it.
  (void)(*log)->write_entry("INFO", "APP", "Application started", std::string("Version ") + kAppVersion);
  state.log = std::move(*log);
  keep_in_place_backups(state);
  state.broadcaster = create_broadcaster();
  state.ws_state = new_ws_state();

  // The server binds and serves on its own thread of the runtime, apart from command work;
  // nothing waits for it, and the program goes on without it when it fails.
  state.runtime.spawn_overlay([&state, broadcaster = state.broadcaster, ws_state = state.ws_state] {
    if (auto started = run_overlay_server(state.runtime.overlay_io(), broadcaster, ws_state, state.events); !started)
      console_err("WebSocket server error: " + started.error());
  });
  return {};
}

}  // namespace tarvelo
