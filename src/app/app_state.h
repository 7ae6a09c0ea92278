#pragma once

#include <memory>

#include "commands/file_order.h"
#include "core/app_paths.h"
#include "core/event_sink.h"

namespace tarvelo {

class LogSession;
class Runtime;
class Broadcaster;
struct WsState;

// What the shell hands to every command call: the event sink, the shared runtime, the folders the
// commands and the session log work in, the order in which calls on one file take their turn, and
// the shared states that the setup hook creates once for the whole run.
struct AppState {
  EventSink& events;
  Runtime& runtime;
  std::shared_ptr<LogSession> log;
  std::shared_ptr<Broadcaster> broadcaster;
  std::shared_ptr<WsState> ws_state;
  AppFolders folders = app_folders_from_environment();
  FileOrder file_order;
};

}  // namespace tarvelo
