#pragma once

#include <string>

#include "app/dispatch.h"
#include "shell/app_context.h"

namespace tarvelo::shell {

// Starts the program and runs it until its window is closed; answers the exit status only when
// start-up failed (a closed window ends the process from inside). In order: the application
// context is built from the embedded manifest on its own thread, the display is opened, the
// main window is created, and once the event loop runs the setup hook (window icon, session
// log, shared states) runs before the page is opened, so no command call is served before it.
// `commands` answers every call that is not one of the shell's own; `asset_prefix` names the
// embedded front-end to show.
int run(int argc, char** argv, CommandHandler commands, const std::string& asset_prefix = kAssetPrefix);

}  // namespace tarvelo::shell
