#pragma once

#include <optional>
#include <string>

#include "core/command_answer.h"
#include "core/app_paths.h"
#include "commands/utc_time.h"
#include "models/playlist.h"

namespace tarvelo {

// Every autosave command first creates the data folder of `folders` when it is missing; without
// one it fails with the folder's own or the system's text.

// Replaces "autosave.json" with the playlist, the session's file path (or null) and the time
// of the save, read from `clock`. Answers "null".
CommandAnswer save_autosave(const AppFolders& folders, const Playlist& playlist,
                            const std::optional<std::string>& original_path, const SystemClock& clock = system_now);

// The autosave record as compact JSON, or "null" while there is none. A file read whole that is
// not UTF-8 or not an autosave is moved aside, never replaced, to
// "autosave-unreadable-<UTC time>.json" ("-2", "-3"... when taken) beside it, so the next save
// cannot write over the only copy of a set; the error then ends with "; kept as <that name>" (or
// why it could not be moved). A file that cannot be opened or read whole (no descriptor left,
// access refused, too large) keeps its name: the error is answered and a later call reads it.
CommandAnswer load_autosave(const AppFolders& folders, const SystemClock& clock = system_now);

// Removes the autosave file; a missing one is no error. Answers "null".
CommandAnswer delete_autosave(const AppFolders& folders);

// "true" when something exists at the autosave path (even a damaged file or a folder).
CommandAnswer has_autosave(const AppFolders& folders);

}  // namespace tarvelo
