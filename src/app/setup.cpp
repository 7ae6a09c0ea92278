#include "app/setup.h"

#include "core/console.h"
#include "app/log_session.h"
#include "app/runtime.h"
#include "overlay/broadcaster.h"
#include "overlay/overlay_server.h"
#include "overlay/ws_state.h"

namespace tarvelo {

std::expected<void, std::string> setup_backend(AppState& state) {
  auto log = open_log_session(state.folders);
  if (!log) return std::unexpected("Failed to initialize log session: " + log.error());
  // Written before the log is shared, so no command can write ahead of it.
  (void)(*log)->write_entry("INFO", "APP", "Application started", std::string("Version ") + kAppVersion);
  state.log = std::move(*log);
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
