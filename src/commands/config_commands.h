#pragma once

#include "core/command_answer.h"
#include "core/app_paths.h"
#include "models/config.h"

namespace tarvelo {

// The configuration the program starts with while no "config.json" exists.
Config default_config();

// The stored configuration as compact JSON, or the default one while there is no file. Creates
// the application data folder; never writes the file.
CommandAnswer load_config(const AppFolders& folders);

// Replaces "config.json" with the configuration, pretty-printed. Answers "null".
CommandAnswer save_config(const AppFolders& folders, const Config& config);

}  // namespace tarvelo
