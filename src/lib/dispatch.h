#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app_state.h"
#include "lib/platform/reply.h"

namespace tarvelo {

// The only command handler. Answers false for a name that is not a command (the caller then
// rejects the call with `command_not_found_text`); otherwise the reply is answered exactly once,
// before returning for the synchronous commands, when the task ends for the others.
bool dispatch_command(std::string_view name, const nlohmann::json& args, const Reply& reply, AppState& state);

std::string command_not_found_text(std::string_view name);

}  // namespace tarvelo
