#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/reply.h"
#include "app/app_state.h"
#include "app/command_args.h"

namespace tarvelo {

// The only command handler. Answers false for a name that is not a command (the caller then
// rejects the call with `command_not_found_text`); otherwise the reply is answered exactly once,
// before returning for the synchronous commands, when the task ends for the others.
bool dispatch_command(std::string_view name, const CallArguments& args, const Reply& reply, AppState& state);

// A command table as the shell is handed one: `dispatch_command` in the program, a probe's own
// table in the shell's tests. Same contract as `dispatch_command`.
using CommandHandler =
    std::function<bool(std::string_view name, const CallArguments& args, const Reply& reply, AppState& state)>;

std::string command_not_found_text(std::string_view name);

}  // namespace tarvelo
