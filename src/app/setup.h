#pragma once

#include <expected>
#include <string>

#include "app/app_state.h"

namespace tarvelo {

inline constexpr const char* kAppVersion = "0.7.0";

// The back-end half of start-up, shared by the program and the headless host: opens the
// session log and writes its first line, creates the shared states and starts the overlay
// server as a detached task. The only failure is the session log's, which is fatal.
std::expected<void, std::string> setup_backend(AppState& state);

}  // namespace tarvelo
