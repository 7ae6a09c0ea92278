#pragma once

#include <memory>

#include "lib/platform/event_sink.h"
#include "lib/runtime.h"

namespace tarvelo {

class LogSession;
class Broadcaster;
struct WsState;

// What the shell hands to every command call: the event sink, the shared runtime and the
// shared states that the setup hook creates once for the whole run.
struct AppState {
  EventSink& events;
  Runtime& runtime;
  std::shared_ptr<LogSession> log;
  std::shared_ptr<Broadcaster> broadcaster;
  std::shared_ptr<WsState> ws_state;
};

}  // namespace tarvelo
