#pragma once

// The file-backed commands of the configuration, playlists, their validation and the autosave,
// as plain functions over arguments already bound. Each answers its compact JSON text or the
// error text that rejects the call. Calls that write or delete one file should be handed to
// the application state's `file_order` where they arrive, keyed by `config_order_key()`, `autosave_order_key()` or
// `file_order_key(path)`, so they run one at a time in arrival order.

#include "commands/app_folder.h"
#include "commands/autosave_commands.h"
#include "commands/config_commands.h"
#include "commands/file_order.h"
#include "commands/playlist_commands.h"
#include "commands/playlist_validation.h"
